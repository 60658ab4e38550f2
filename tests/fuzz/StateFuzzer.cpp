// libFuzzer target: arbitrary bytes as a saved state, restored into a live processor, saved,
// restored into a second processor and saved again (see StateRoundTrip). Any disagreement aborts,
// which libFuzzer reports as a crash and keeps as an input file.
#include "support/StateRoundTrip.h"

#include <cstdio>
#include <cstdlib>

namespace
{
/** The framework and the processors, for the whole run. Built on first use, so that the
    framework's own statics, made while it is built, outlive it at exit. */
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    velmora::test::StateRoundTrip roundTrip;
};

Harness& harness()
{
    static Harness h;
    return h;
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, std::size_t size)
{
    if (const auto failure = harness().roundTrip.check (data, size); ! failure.empty())
    {
        std::fprintf (stderr, "state round trip failed: %s\n", failure.c_str());
        std::abort();
    }

    return 0;
}
