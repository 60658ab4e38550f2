#pragma once

// The processors the benchmark compares, behind one small interface: feed a block, collect what is
// ready. Velmora's engine is always there; Rubber Band and SoundTouch are there when they were
// found at build time (VELMORA_BENCH_WITH_RUBBERBAND, VELMORA_BENCH_WITH_SOUNDTOUCH).

#include "PeerSignals.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::bench
{

/** Every processor is fed host-sized blocks of this many samples. */
inline constexpr int hostBlockSamples = 512;

/** A pitch shifter set to raise pitch by retuneFactor without changing duration. */
class Shifter
{
public:
    virtual ~Shifter() = default;

    /** Takes samples of each of the two channels in input and appends whatever output is ready
        to out. */
    virtual void process (const float* const* input, int samples, StereoAudio& out) = 0;
};

struct Peer
{
    std::string name;
    std::function<std::unique_ptr<Shifter>()> make;
};

/** The processors, limited to those whose name contains filter (all when it is empty). */
std::vector<Peer> peers (const std::string& filter);

struct BlockCosts
{
    double maxCpuSeconds = 0.0, maxWallSeconds = 0.0;
    double maxSettledCpuSeconds = 0.0; // after the first second, once start-up work is done
};

/** Feeds the whole input in host blocks; optionally records the cost of the dearest block. */
StereoAudio run (Shifter& shifter, const StereoAudio& input, BlockCosts* costs = nullptr);

} // namespace velmora::bench
