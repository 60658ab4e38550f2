/*
 * Builds a stereo tone as one string of bytes and writes it to disk in one go, and reads the first
 * channel of a WAV file back as floats. Both directions spell numbers out byte by byte, lowest
 * first, so the host's byte order plays no part in them. The reader loads the whole file and walks
 * its chunks, carrying the format fields over to the sample data, which must therefore come after
 * them.
 */
#include "WavFile.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

namespace velmora::test
{
namespace
{
    void put16 (std::string& out, uint16_t v) { out.append ({ (char) (v & 0xff), (char) (v >> 8) }); }
    void put32 (std::string& out, uint32_t v)
    {
        put16 (out, (uint16_t) (v & 0xffff));
        put16 (out, (uint16_t) (v >> 16));
    }

    // Starts at the highest byte and shifts down to the lowest: 44 ac gives 0xac44, 44100. The
    // caller keeps the range inside data.
    uint32_t get (const std::string& data, size_t at, int bytes)
    {
        uint32_t v = 0;

        for (int b = bytes - 1; b >= 0; --b)
            v = (v << 8) | (uint8_t) data[at + (size_t) b];

        return v;
    }

    constexpr uint16_t pcmFormat = 1, floatFormat = 3, extensibleFormat = 0xfffe;
} // namespace

bool writeToneWav (const std::filesystem::path& path, double hz, double peak, double seconds, int sampleRate)
{
    const auto frames = (uint32_t) std::lround (seconds * sampleRate);
    std::string out;
    out += "RIFF";
    // Counts what follows this field: 4 bytes of WAVE, 24 of format chunk, 8 of data header, then
    // 4 per frame.
    put32 (out, 36 + frames * 4);
    out += "WAVEfmt ";
    put32 (out, 16);
    put16 (out, pcmFormat);
    put16 (out, 2);
    put32 (out, (uint32_t) sampleRate);
    put32 (out, (uint32_t) sampleRate * 4);
    put16 (out, 4);
    put16 (out, 16);
    out += "data";
    put32 (out, frames * 4);

    for (uint32_t i = 0; i < frames; ++i)
    {
        // A peak above 1 would leave the 16-bit range.
        const auto x = (int16_t) std::lround (32767.0 * peak * std::sin (2.0 * std::numbers::pi * hz * i / sampleRate));
        put16 (out, (uint16_t) x);
        put16 (out, (uint16_t) x);
    }

    std::ofstream file (path, std::ios::binary);
    file << out;
    return file.good();
}

WavChannel readFirstChannel (const std::filesystem::path& path)
{
    std::ifstream file (path, std::ios::binary);
    const std::string data ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    WavChannel result;

    if (data.size() < 12 || data.compare (0, 4, "RIFF") != 0 || data.compare (8, 4, "WAVE") != 0)
        return result;

    uint16_t format = 0, channels = 0, bits = 0;
    int rate = 0;

    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        // A size that runs past the end of the file is cut to the bytes present; the loop
        // condition keeps the subtraction from wrapping.
        const auto size = std::min<size_t> (get (data, at + 4, 4), data.size() - at - 8);
        const auto body = at + 8;

        if (id == "fmt " && size >= 16)
        {
            format = (uint16_t) get (data, body, 2);
            channels = (uint16_t) get (data, body + 2, 2);
            rate = (int) get (data, body + 4, 4);
            bits = (uint16_t) get (data, body + 14, 2);

            // The extensible format keeps the real format code in the first two bytes of its
            // sub-format field.
            if (format == extensibleFormat && size >= 26)
                format = (uint16_t) get (data, body + 24, 2);
        }
        else if (id == "data" && channels > 0 && (bits == 16 || bits == 32))
        {
            const auto frameBytes = (size_t) channels * bits / 8;

            for (size_t frame = body; frame + frameBytes <= body + size; frame += frameBytes)
            {
                // Other pairings, such as 32-bit integers, add no samples.
                if (format == pcmFormat && bits == 16)
                    result.samples.push_back ((float) (int16_t) get (data, frame, 2) / 32768.0f);
                else if (format == floatFormat && bits == 32)
                {
                    const auto word = get (data, frame, 4);
                    float x;
                    std::memcpy (&x, &word, 4);
                    result.samples.push_back (x);
                }
            }

            result.sampleRate = rate;
        }

        // Chunks are padded to even length: a size of 5 moves on by 6.
        at = body + size + (size & 1);
    }

    return result;
}

} // namespace velmora::test
