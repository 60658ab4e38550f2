#pragma once

#include <vector>

namespace velmora
{

/**
    Switches between the retuned signal and the dry one (the input delayed by the latency)
    without a click: an equal-power crossfade over fadeSeconds. The two signals are not in phase
    (the retuned one runs 15.65 cents higher and its phases are its own), so their powers add;
    sine and cosine gains keep the sum of powers, and with it the loudness, constant through the
    fade. A switch during a fade turns the fade round from where it is. Settled, the output is
    exactly one of the two signals, bit for bit.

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

    /** True while not fading: the output is exactly one of the two signals. */
    bool isSettled() const noexcept { return position == 0 || position == length; }
    bool isRetuned() const noexcept { return position == length; }

private:
    int length = 1;              // fade steps
    int position = 1;            // 0: dry only, length: retuned only
    std::vector<float> retunedGain, dryGain;  // length + 1 entries each
};

} // namespace velmora
