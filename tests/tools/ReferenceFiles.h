#pragma once

// Audio files made, cut, damaged and read back without the renderer's or the framework's code: the
// reference coders (flac, lame, mpg123) make and decode them, and the audio of a WAV or AIFF file
// is found by walking its chunks here.

#include "RenderToolSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace rendertest
{

/** Where the audio data of a WAV ("data") or AIFF ("SSND", after its offset and block size) file
    starts, and how many bytes its header says it has, found by walking the file's chunks. */
struct AudioData
{
    juce::int64 offset = -1;
    juce::int64 declaredBytes = 0;
};

inline AudioData findAudioData (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    const auto size = (juce::int64) bytes.getSize();

    if (size < 12)
        return {};

    const auto riff = std::memcmp (b, "RIFF", 4) == 0;
    const auto word = [&] (juce::int64 at) {
        return riff ? (juce::int64) juce::ByteOrder::littleEndianInt (b + at) : (juce::int64) juce::ByteOrder::bigEndianInt (b + at);
    };

    for (juce::int64 at = 12; at + 8 <= size;)
    {
        const auto length = word (at + 4);

        if (riff && std::memcmp (b + at, "data", 4) == 0)
            return { at + 8, length };

        if (! riff && std::memcmp (b + at, "SSND", 4) == 0)
            return { at + 16 + word (at + 8), length - 8 };

        at += 8 + length + (length & 1);
    }

    return {};
}

/** The audio data a WAV or AIFF file holds (as much as is there). */
inline juce::MemoryBlock audioDataBytes (const juce::File& file)
{
    const auto data = findAudioData (file);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);

    if (data.offset < 0 || data.offset > (juce::int64) bytes.getSize())
        return {};

    const auto end = std::min ((juce::int64) bytes.getSize(), data.offset + data.declaredBytes);
    return { static_cast<const char*> (bytes.getData()) + data.offset, (size_t) (end - data.offset) };
}

/** Runs a reference coder, failing the test if it fails. */
inline void runTool (const juce::StringArray& command)
{
    const auto r = run (command);
    ASSERT_EQ (r.exitCode, 0) << command.joinIntoString (" ") << ":\n"
                              << r.output;
}

/** The file's audio decoded by its format's reference decoder into a 16- or 24-bit WAV file (flac
    for FLAC, with --decode-through-errors for damaged input; mpg123 for MP3), or the file itself
    for WAV and AIFF. */
inline juce::File referenceDecode (const juce::File& file, const juce::File& wav)
{
    const auto ext = file.getFileExtension();
    wav.deleteFile();

    if (ext == ".wav" || ext == ".aiff")
        return file;

    if (ext == ".flac")
        run ({ "flac", "-d", "-s", "-f", "-F", "-o", wav.getFullPathName(), file.getFullPathName() }); // exits 1 on damage
    else
        runTool ({ "mpg123", "-q", "-w", wav.getFullPathName(), file.getFullPathName() });

    return wav;
}

/** The samples per channel the audio data of a 16-bit stereo WAV file holds. */
inline juce::int64 stereo16Frames (const juce::MemoryBlock& data)
{
    return (juce::int64) data.getSize() / 4;
}

/** A copy of the first bytes of a file. */
inline juce::File cutShort (const juce::File& file, juce::int64 bytes, const juce::File& to)
{
    juce::MemoryBlock all;
    file.loadFileAsData (all);
    to.replaceWithData (all.getData(), (size_t) std::min<juce::int64> (bytes, (juce::int64) all.getSize()));
    return to;
}

/** A copy of a file with bits flipped in the given stretches of it (fractions of its length), a
    number of bytes in each, at places drawn from a fixed seed. */
inline juce::File damaged (const juce::File& file, std::initializer_list<std::pair<double, double>> stretches, int bytesEach,
                           const juce::File& to)
{
    juce::MemoryBlock all;
    file.loadFileAsData (all);
    auto* b = static_cast<unsigned char*> (all.getData());
    const auto size = (int) all.getSize();
    juce::Random random (31337);

    for (const auto& [from, until] : stretches)
        for (int i = 0; i < bytesEach; ++i)
            b[(int) (from * size) + random.nextInt (std::max (1, (int) ((until - from) * size)))] ^= (unsigned char) (1 << random.nextInt (8));

    to.replaceWithData (all.getData(), all.getSize());
    return to;
}

} // namespace rendertest
