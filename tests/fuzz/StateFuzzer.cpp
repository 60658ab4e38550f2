// libFuzzer target: arbitrary bytes as a saved state, restored into a live processor, saved,
// restored into a second processor and saved again (see StateRoundTrip). Any disagreement aborts,
// which libFuzzer reports as a crash and keeps as an input file.
#include "support/StateRoundTrip.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceLibrary;
    std::unique_ptr<velmora::test::StateRoundTrip> roundTrip;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceLibrary = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    roundTrip = std::make_unique<velmora::test::StateRoundTrip>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, std::size_t size)
{
    if (const auto failure = roundTrip->check (data, size); ! failure.empty())
    {
        std::fprintf (stderr, "state round trip failed: %s\n", failure.c_str());
        std::abort();
    }

    return 0;
}
