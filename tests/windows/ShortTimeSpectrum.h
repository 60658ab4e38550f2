#pragma once

#include <vector>

namespace velmora::test
{

/**
    Short-time magnitude spectra of a signal: Hann-windowed frames of 2^order samples every hop
    samples, from the first sample to the last whole frame, each transformed with a plain radix-2
    FFT in double precision; one vector of 2^(order-1) + 1 magnitudes per frame.
*/
std::vector<std::vector<double>> shortTimeMagnitudes (const std::vector<float>& signal, int order, int hop);

/**
    How far one set of short-time spectra lies from a reference set: the summed absolute
    differences of all magnitudes over the summed reference magnitudes, over the frames from
    firstFrame on. 0 for equal spectra; compares as many frames as both have.
*/
double relativeSpectralDistance (const std::vector<std::vector<double>>& spectra,
                                 const std::vector<std::vector<double>>& reference, int firstFrame);

} // namespace velmora::test
