#pragma once

// The WAV files the system test plays with pw-cat and gets back from pw-record: a stereo tone
// written as 16-bit PCM, and the first channel of a recording read back (16-bit PCM or 32-bit
// float, walking the file's chunks as a reader must).

#include <filesystem>
#include <vector>

namespace velmora::test
{

/** Writes a stereo sine of this frequency, peak and length as a 16-bit PCM WAV file. */
bool writeToneWav (const std::filesystem::path& path, double hz, double peak, double seconds, int sampleRate);

/** A WAV file's first channel as floats in [-1, 1), and its sample rate (0 if unreadable). */
struct WavChannel
{
    std::vector<float> samples;
    int sampleRate = 0;
};

WavChannel readFirstChannel (const std::filesystem::path& path);

} // namespace velmora::test
