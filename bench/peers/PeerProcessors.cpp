// The adapters, one per processor, each set up as a host would for real-time use at the
// benchmark's rate and factor, and the loop that feeds them host blocks.

#include "PeerProcessors.h"

#include "engine/PitchShiftEngine.h"

#if VELMORA_BENCH_WITH_RUBBERBAND
 #include <rubberband/RubberBandStretcher.h>
#endif

#if VELMORA_BENCH_WITH_SOUNDTOUCH
 #include <SoundTouch.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace velmora::bench
{

namespace
{

    // CPU time of the calling thread alone. Time spent preempted is not in it, nor is work that a
    // processor hands to other threads.
    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
    }

    /** Velmora's engine in its default configuration for two channels. */
    class VelmoraShifter final : public Shifter
    {
    public:
        // The buffers hold one host block, so process must not be given more samples than that.
        VelmoraShifter() : left (hostBlockSamples),
                           right (hostBlockSamples)
        {
            engine.configureDefault (2, sampleRate);
            engine.setTransposeFactor (retuneFactor);
        }

        void process (const float* const* input, int samples, StereoAudio& out) override
        {
            // Each call appends exactly as many samples as it was given, so the engine's delay
            // stays in the output, where findDelay can measure it.
            float* outputs[] { left.data(), right.data() };
            engine.process (input, samples, outputs, samples);
            out.left.insert (out.left.end(), left.begin(), left.begin() + samples);
            out.right.insert (out.right.end(), right.begin(), right.begin() + samples);
        }

    private:
        velmora::PitchShiftEngine engine;
        std::vector<float> left, right;
    };

#if VELMORA_BENCH_WITH_RUBBERBAND
    /** Rubber Band in real-time mode, its faster engine (R2) or its finer one (R3), its output taken
        as soon as it is available. */
    class RubberBandShifter final : public Shifter
    {
    public:
        // The time ratio stays 1.0 and only the pitch scale changes, so the duration is kept.
        explicit RubberBandShifter (bool finer)
            : stretcher ((size_t) sampleRate, 2,
                         RubberBand::RubberBandStretcher::OptionProcessRealTime
                             | (finer ? RubberBand::RubberBandStretcher::OptionEngineFiner
                                      : RubberBand::RubberBandStretcher::OptionEngineFaster),
                         1.0, (double) retuneFactor),
              left (chunk),
              right (chunk)
        {
            // Announces the largest block before the first process call, so that the library can
            // size its buffers for it.
            stretcher.setMaxProcessSize (hostBlockSamples);
        }

        void process (const float* const* input, int samples, StereoAudio& out) override
        {
            // The false says that more input follows. It is never set to true, so what the library
            // still holds after the last block is not flushed.
            stretcher.process (input, (size_t) samples, false);

            // A block may yield nothing or a burst, so this reads until nothing is left. Each read
            // is capped at the buffers' size: 20000 available samples come out as 8192, 8192 and
            // 3616.
            for (int available = stretcher.available(); available > 0; available = stretcher.available())
            {
                float* outputs[] { left.data(), right.data() };
                const auto got = stretcher.retrieve (outputs, std::min ((size_t) available, chunk));
                out.left.insert (out.left.end(), left.begin(), left.begin() + (long) got);
                out.right.insert (out.right.end(), right.begin(), right.begin() + (long) got);
            }
        }

    private:
        static constexpr size_t chunk = 8192;
        RubberBand::RubberBandStretcher stretcher;
        std::vector<float> left, right;
    };
#endif

#if VELMORA_BENCH_WITH_SOUNDTOUCH
    /** SoundTouch, fed and read interleaved, its output taken as soon as it is available. */
    class SoundTouchShifter final : public Shifter
    {
    public:
        // Twice the frame counts, as both buffers carry left and right in turn.
        SoundTouchShifter() : interleaved (2 * hostBlockSamples),
                              received (2 * chunk)
        {
            touch.setSampleRate ((unsigned) sampleRate);
            touch.setChannels (2);
            // The factor in semitones: 1.5 would be about 7.02.
            touch.setPitchSemiTones (12.0 * std::log2 ((double) retuneFactor));
        }

        void process (const float* const* input, int samples, StereoAudio& out) override
        {
            for (int i = 0; i < samples; ++i)
            {
                interleaved[(size_t) (2 * i)] = input[0][i];
                interleaved[(size_t) (2 * i + 1)] = input[1][i];
            }

            // SoundTouch counts samples per channel, not floats, so the count is not doubled here
            // or in receiveSamples below.
            touch.putSamples (interleaved.data(), (unsigned) samples);

            for (auto got = touch.receiveSamples (received.data(), chunk); got > 0; got = touch.receiveSamples (received.data(), chunk))
                for (unsigned i = 0; i < got; ++i)
                {
                    out.left.push_back (received[2 * i]);
                    out.right.push_back (received[2 * i + 1]);
                }
        }

    private:
        static constexpr unsigned chunk = 4096;
        soundtouch::SoundTouch touch;
        std::vector<float> interleaved, received;
    };
#endif

} // namespace

// Each entry holds a factory, so listing the peers builds no processor and every call of a factory
// gives a fresh one. Only the processors compiled in can appear.
std::vector<Peer> peers (const std::string& filter)
{
    std::vector<Peer> list { { "Velmora", [] { return std::make_unique<VelmoraShifter>(); } } };
#if VELMORA_BENCH_WITH_RUBBERBAND
    list.push_back ({ "RubberBand-R2", [] { return std::make_unique<RubberBandShifter> (false); } });
    list.push_back ({ "RubberBand-R3", [] { return std::make_unique<RubberBandShifter> (true); } });
#endif
#if VELMORA_BENCH_WITH_SOUNDTOUCH
    list.push_back ({ "SoundTouch", [] { return std::make_unique<SoundTouchShifter>(); } });
#endif
    // A case-sensitive match on any part of the name: "Rubber" keeps both Rubber Band engines. No
    // match leaves an empty list.
    std::erase_if (list, [&] (const Peer& p) { return p.name.find (filter) == std::string::npos; });
    return list;
}

// The shifter keeps its state between calls, so an independent run needs a new one. costs may be
// null. Its maxima are only ever raised, never reset, so the caller sets the starting values and
// may gather several runs in one.
StereoAudio run (Shifter& shifter, const StereoAudio& input, BlockCosts* costs)
{
    StereoAudio out;
    // The adapters append to out inside the timed calls, where a reallocation would be charged to
    // the processor, so room is reserved ahead with a margin.
    out.reserve (input.size() + 65536);

    // Only whole blocks are fed. With blocks of 512, the last 276 of 1300 samples are left out.
    for (std::size_t pos = 0; pos + hostBlockSamples <= input.size(); pos += hostBlockSamples)
    {
        const float* block[] { input.left.data() + pos, input.right.data() + pos };

        // Without costs no clock is read.
        if (costs == nullptr)
        {
            shifter.process (block, hostBlockSamples, out);
            continue;
        }

        // The wall clock starts before and stops after the CPU clock, so its figure also covers
        // those readings and any time the thread was preempted.
        const auto wall = std::chrono::steady_clock::now();
        const auto cpu = threadCpuSeconds();
        shifter.process (block, hostBlockSamples, out);
        const auto blockCpu = threadCpuSeconds() - cpu;
        costs->maxCpuSeconds = std::max (costs->maxCpuSeconds, blockCpu);
        // Blocks that begin within the first second count towards the overall maximum only, which
        // keeps start-up work out of the settled figure.
        if ((double) pos >= sampleRate)
            costs->maxSettledCpuSeconds = std::max (costs->maxSettledCpuSeconds, blockCpu);
        costs->maxWallSeconds = std::max (costs->maxWallSeconds,
                                          std::chrono::duration<double> (std::chrono::steady_clock::now() - wall).count());
    }

    return out;
}

} // namespace velmora::bench
