// Switched off or bypassed, the plug-in passes the audio through unchanged: a render of a 16- or
// 24-bit file must then give back the file's own integers, byte for byte, at its own bit depth,
// full scale and the samples above half of it included (where reading and writing at two scales
// once lost a step). The same path carries every lossless conversion of a library.
#include "ReferenceFiles.h"

#include <gtest/gtest.h>

using namespace rendertest;

namespace
{
/** Every kind of sample: both ends of the scale and their neighbours, a loud tone, and noise over
    the whole range. */
juce::AudioBuffer<float> fullRange (int channels, int length)
{
    auto audio = tone (channels, length, 1000.0, 48000.0, 0.97f);
    juce::Random random (4242);

    for (int c = 0; c < channels; ++c)
    {
        for (int i = length / 2; i < length; ++i)
            audio.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        const float ends[] = { -1.0f, 1.0f, -0.99999f, 0.99999f, 0.5f, -0.5f, 0.0f };

        for (int k = 0; k < (int) std::size (ends); ++k)
            audio.setSample (c, k, ends[k]);
    }

    return audio;
}

/** How many samples of 16- or 24-bit little- or big-endian audio data lie above half scale. */
int aboveHalfScale (const juce::MemoryBlock& data, int bits, bool bigEndian)
{
    const auto bytes = bits / 8;
    const auto* b = static_cast<const unsigned char*> (data.getData());
    auto count = 0;

    for (size_t at = 0; at + (size_t) bytes <= data.getSize(); at += (size_t) bytes)
    {
        auto value = 0;

        for (int k = 0; k < bytes; ++k)
            value |= b[at + (size_t) (bigEndian ? bytes - 1 - k : k)] << (8 * k);

        value = (value << (32 - bits)) >> (32 - bits); // sign-extended
        count += std::abs (value) > (1 << (bits - 2)) ? 1 : 0;
    }

    return count;
}
}

TEST (LosslessBypass, OffAndBypassedRendersGiveBackTheFilesIntegers)
{
    Folder folder;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    const struct
    {
        const char* name;
        int bits;
        int channels;
    } cases[] = {
        { "in16.wav", 16, 2 },
        { "in24.wav", 24, 2 },
        { "mono16.wav", 16, 1 },
        { "in16.aiff", 16, 2 },
        { "in24.aiff", 24, 2 },
        { "in16.flac", 16, 2 },
        { "in24.flac", 24, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = folder / c.name;
        const auto audio = fullRange (c.channels, 48000);

        // WAV and AIFF are written by the framework; FLAC by the reference encoder, from a WAV.
        if (input.hasFileExtension (".aiff"))
            ASSERT_TRUE (writeAudio (input, aiff, audio, 48000.0, c.bits));
        else if (input.hasFileExtension (".wav"))
            ASSERT_TRUE (writeAudio (input, wav, audio, 48000.0, c.bits));
        else
        {
            ASSERT_TRUE (writeAudio (folder / "source.wav", wav, audio, 48000.0, c.bits));
            runTool ({ "flac", "-s", "-f", "-o", input.getFullPathName(), (folder / "source.wav").getFullPathName() });
        }

        const auto original = audioDataBytes (referenceDecode (input, folder / "original.wav"));
        ASSERT_GT (aboveHalfScale (original, c.bits, input.hasFileExtension (".aiff")), 5000) << "the test holds loud samples";

        for (const auto* mode : { "--disabled", "--bypass" })
        {
            const auto output = folder / (juce::String ("out-") + c.name);
            const auto r = runRender ({ mode, input.getFullPathName(), output.getFullPathName() });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            EXPECT_EQ (readAudio (output).bits, c.bits) << mode;
            EXPECT_TRUE (audioDataBytes (referenceDecode (output, folder / "rendered.wav")) == original) << mode << "\n"
                                                                                                         << r.output;
        }
    }
}
