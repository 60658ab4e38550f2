#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace velmora::render
{

/**
    A writer whose file takes a last step once the writer has closed it: metadata about the stream
    written that only a tag can carry (MP4's iTunes gapless tag), written by the tag library into
    the closed file.
*/
class FinishingWriter
{
public:
    virtual ~FinishingWriter() = default;

    /** Writes what the stream's file still needs; returns an error text, empty on success. Called
        after the writer was destroyed, with the file it wrote. */
    using Step = std::function<juce::String (const juce::File&)>;

    /** Flushes the encoder and closes the container; returns the step still to take (empty when
        none), or nothing at all when closing failed. */
    virtual std::optional<Step> finish() = 0;
};

} // namespace velmora::render
