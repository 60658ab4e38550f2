#pragma once

// What the processor tests read of its insides: the output stage's state and the size of the
// pieces a host block is processed in.

#include "processor/NewProjectAudioProcessor.h"

namespace velmora::test
{

struct ProcessorProbe
{
    static const OutputStage& outputStage (const NewProjectAudioProcessor& p) noexcept { return p.chain.getOutputStage(); }
    static int preparedBlockSize (const NewProjectAudioProcessor& p) noexcept { return p.chain.getPreparedBlockSize(); }
};

} // namespace velmora::test
