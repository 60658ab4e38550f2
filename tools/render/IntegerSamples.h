#pragma once

namespace velmora::render
{

/**
    Float samples to the integers a writer of an integer format takes: left-justified 32-bit
    numbers (a 16-bit sample in the top 16 bits), which the writer cuts down to its bit depth.

    The framework's readers give an integer sample k of a b-bit file as k / 2^(b-1), and its
    writers take a float x as x * (2^31 - 1) and then drop the low bits: a sample read and
    written back comes out one step lower wherever the product falls just short of k. Here x is
    rounded to the nearest b-bit number at the readers' own scale (k = x * 2^(b-1), kept within
    -2^(b-1) and 2^(b-1) - 1) before it is shifted up, so every sample read from a b-bit file
    is written back as the same integer, and other values round to the nearest step instead of
    down. A NaN becomes 0.
*/
void toIntegerSamples (const float* source, int* destination, int numSamples, int bitsPerSample) noexcept;

} // namespace velmora::render
