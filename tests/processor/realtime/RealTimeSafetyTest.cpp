// The audio thread never waits and never touches the heap: processing within the announced block
// size and in blocks up to four times longer, including blocks that start an interval, silence,
// the host's bypass, and switching on and off (with its crossfades) while another thread restores
// saved states and moves the parameter.

#include "../ProcessorTestHelpers.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velmora::test
{
namespace
{

    /** Three seconds of sound, then a second of silence (long enough for the engine to stop
        processing it), over and over. */
    float programme (int channel, int i, double sampleRate)
    {
        const auto t = i / sampleRate;
        if (std::fmod (t, 4.0) >= 3.0)
            return 0.0f;

        return (float) (0.3 * std::sin (2.0 * 3.141592653589793 * (220.0 + 110.0 * channel) * t)
                        + 0.1 * std::sin (2.0 * 3.141592653589793 * 1234.5 * t));
    }

} // namespace

TEST (RealTime, AudioThreadNeitherAllocatesNorLocks)
{
    constexpr double rate = 48000.0;
    constexpr int maxBlock = 512;
    auto p = makePreparedProcessor (2, rate, maxBlock);

    juce::MemoryBlock onState, offState;
    p->getStateInformation (onState);
    setEnabled (*p, false);
    p->getStateInformation (offState);
    setEnabled (*p, true);

    std::atomic<bool> stop { false };
    ThreadCounts counts;
    int blocksWatched = 0;

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 4 * maxBlock);
        juce::MidiBuffer midi;
        const int sizes[] = { 512, 1, 100, 333, 512, 64, 7, 480, 0, 512, 4 * maxBlock, 1500 };
        int position = 0;

        const auto runBlock = [&] (int index) {
            const auto n = sizes[index % (int) std::size (sizes)];
            block.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < n; ++j)
                    block.setSample (c, j, programme (c, position + j, rate));

            if (index % 7 == 3)
                p->processBlockBypassed (block, midi);
            else
                p->processBlock (block, midi);

            position += n;
        };

        // Two seconds to settle: the first interval after prepare, the first silence.
        int index = 0;
        for (; position < (int) (2 * rate); ++index)
            runBlock (index);

        AllocationCounter watch;
        for (const auto end = position + (int) (12 * rate); position < end; ++index, ++blocksWatched)
            runBlock (index);

        counts = watch.counts();
        stop = true;
    });

    // Meanwhile a host's other threads restore saved states and move the parameter.
    std::thread host ([&] {
        for (int k = 0; ! stop; ++k)
        {
            const auto& state = k % 2 == 0 ? offState : onState;
            p->setStateInformation (state.getData(), (int) state.getSize());
            setEnabled (*p, k % 3 != 0);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    audio.join();
    host.join();

    EXPECT_GT (blocksWatched, 1000);
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.frees, 0u);
    EXPECT_EQ (counts.locks, 0u);
}

// The watch itself sees what it is meant to see, so that the zeros above mean something.
TEST (RealTime, WatchCountsAllocationsAndLocks)
{
    std::mutex mutex;
    ThreadCounts counts;
    {
        AllocationCounter watch;
        void* volatile p = std::malloc (16); // volatile: the pair must not be optimised away
        std::free (p);
        auto v = std::make_unique<int[]> (1000);
        v.reset();
        mutex.lock();
        mutex.unlock();
        counts = watch.counts();
    }

    EXPECT_EQ (counts.allocations, 2u);
    EXPECT_EQ (counts.frees, 2u);
    EXPECT_EQ (counts.locks, 1u);
}

} // namespace velmora::test
