#pragma once

#include <vector>

namespace velmora
{

/**
    Switches between the retuned signal and the dry one (the input delayed by the latency)
    without a click: a raised-cosine crossfade over fadeSeconds whose two gains always add up
    to 1. The two signals are not in phase (the retuned one runs 15.65 cents higher and its phases
    are its own), so an equal-power fade (gains whose squares add up to 1) would keep their
    summed power steady, but where both move the same way at once it lets the output overshoot
    either signal by up to 41 %: past the ceiling, and a larger step than either signal makes.
    Gains that add up to 1 keep every sample between the two signals' samples, and every step
    within the signals' own steps plus what the gain moves in one sample; the price is a dip of
    up to 3 dB in the middle of the 20 ms fade, where two unrelated signals meet at half gain.
    The raised cosine starts and ends with zero slope. A switch during a fade turns the fade
    round from where it is. Settled, the output is exactly one of the two signals, bit for bit.

    prepare allocates; process does not. Audio thread only.
*/
class SwitchFade
{
public:
    static constexpr double fadeSeconds = 0.02;

    /** Builds the gain table for the sample rate and settles on the retuned signal. */
    void prepare (double sampleRate);

    /** Settles at once on one of the two signals. */
    void settle (bool retuned) noexcept;

    /** out = retuned x its gain + dry x its gain for n samples of every channel, moving one step
        per sample towards the wanted signal. out may be the same arrays as either input. */
    void process (const float* const* retuned, const float* const* dry, float* const* out,
                  int numChannels, int n, bool wantRetuned) noexcept;

private:
    int length = 1; // fade steps
    int position = 1; // 0: dry only, length: retuned only
    std::vector<float> retunedGain, dryGain; // length + 1 entries each
};

} // namespace velmora
