// Every saved-state input of the fuzzer's seed corpus, and every input that ever made the fuzzer
// fail, through the fuzzer's own round-trip check in an ordinary test run.
#include "support/StateRoundTrip.h"

#include <gtest/gtest.h>

namespace velmora::test
{
namespace
{
    juce::Array<juce::File> inputsIn (const char* folder)
    {
        return juce::File (folder).findChildFiles (juce::File::findFiles, false, "*");
    }

    void checkAll (const juce::Array<juce::File>& inputs)
    {
        StateRoundTrip roundTrip;

        for (const auto& file : inputs)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
            EXPECT_EQ (roundTrip.check (bytes.getData(), bytes.getSize()), "") << file.getFileName();
        }
    }
}

TEST (StateCorpus, EverySeedSurvivesTheRoundTrip)
{
    const auto seeds = inputsIn (VELMORA_FUZZ_CORPUS_DIR);
    ASSERT_GE (seeds.size(), 10) << "the seed corpus is missing from " << VELMORA_FUZZ_CORPUS_DIR;
    checkAll (seeds);
}

TEST (StateCorpus, EveryInputThatOnceFailedNowPasses)
{
    // Seven inputs have made the fuzzer fail so far; fewer means the folder was lost or moved.
    const auto regressions = inputsIn (VELMORA_FUZZ_REGRESSION_DIR);
    ASSERT_GE (regressions.size(), 7) << "the fuzzer's failing inputs are missing from " << VELMORA_FUZZ_REGRESSION_DIR;
    checkAll (regressions);
}

} // namespace velmora::test
