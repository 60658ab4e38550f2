// Whatever order a host calls things in, at whatever rate and block size: the output stays finite
// and bounded, the switched-off and bypassed paths stay bit-exact and in time, and the latency the
// plug-in reports is the delay a click really takes.

#include "ProcessorTestHelpers.h"
#include "support/RandomHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

namespace velmora::test
{

// Three instances at once, each on its own thread and with its own random host.
TEST (HostAbuse, RandomHostsOnSeveralInstancesAtOnce)
{
    std::string faults[3];
    std::vector<std::thread> threads;

    for (unsigned k = 0; k < 3; ++k)
        threads.emplace_back ([k, &faults] {
            NewProjectAudioProcessor p;
            const RandomHostTarget target {
                p,
                [&p] (bool on) { setEnabled (p, on); },
                [&p] (int channels, double rate, int maxBlock) {
                    layOut (p, channels);
                    p.setRateAndBufferSizeDetails (rate, maxBlock);
                    p.prepareToPlay (rate, maxBlock);
                }
            };
            faults[k] = runRandomHost (target, 1000 + k, 2500);
        });

    for (auto& t : threads)
        t.join();

    for (const auto& fault : faults)
        EXPECT_EQ (fault, "");
}

// At every rate a host may run, a click comes out exactly the reported latency later.
TEST (HostAbuse, ReportedLatencyIsTheDelayOfAClickAtEveryRate)
{
    for (const auto rate : hostSampleRates)
    {
        auto p = makePreparedProcessor (2, rate, 256);
        const auto latency = p->getLatencySamples();
        EXPECT_EQ (latency, (int) (0.05 * rate));

        Signal input (2, std::vector<float> ((size_t) (rate * 1.5)));
        const auto at = (size_t) (rate * 0.7) + 11;
        input[0][at] = input[1][at] = 0.9f;

        const auto output = processInBlocks (*p, input, { 256, 99, 1 });
        const auto peak = std::max_element (output[0].begin(), output[0].end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_NEAR ((long) (peak - output[0].begin()), (long) at + latency, 1) << rate;
        EXPECT_GT (std::abs (*peak), 0.3f) << rate;
    }
}

} // namespace velmora::test
