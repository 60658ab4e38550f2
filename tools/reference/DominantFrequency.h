#pragma once

#include <vector>

namespace velmora::reference
{

/** The frequency with the most energy in a signal, to a small fraction of a hertz on a steady
    tone: the strongest bin of a Blackman-Harris-windowed spectrum of the middle of the signal,
    refined by the tone estimator (measureTone) around it. Returns 0 for silence or a signal too
    short to measure. */
double dominantFrequency (const std::vector<float>& signal, double sampleRate);

} // namespace velmora::reference
