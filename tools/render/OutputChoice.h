#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::render
{

/** What a render's input is, as far as choosing its output goes. */
struct InputDescription
{
    juce::String formatName; ///< the reader's ("M4A file", "MP3 file", ...)
    juce::String codec; ///< FFmpeg's name of the codec, for the formats read through FFmpeg
    bool lossless = true;
    double kbps = 0.0; ///< lossy input's bit rate
    int numChannels = 2;

    /** From a reader's format name and metadata. */
    static InputDescription of (const juce::AudioFormatReader& reader);
};

/** What a render writes. */
struct OutputChoice
{
    juce::String formatName; ///< the format that writes it
    juce::StringPairArray encoding; ///< for the formats written through FFmpeg: encoder, muxer, bit rate
    juce::String fallback; ///< where the format or codec is not the input's without being asked for: what it is and why

    /** The options' bit rate for lossy output, in kbps (0 for lossless formats). */
    int kbps() const;
};

/** The values --format takes. */
const juce::StringArray& requestableFormats();

/**
    The format, codec and bit rate a render writes for an input: the input's own format and codec
    at its bit rate, or what --format asks for (requested, empty for the input's). Where no
    encoder exists for the input's format (WMA, Monkey's Audio) or codec (AIFF-C's and CAF's
    compressed ones), a stated fallback: lossless inputs to a lossless format (FLAC, or PCM or
    ALAC in the same container), lossy ones to AAC in M4A at a comparable rate.
*/
OutputChoice chooseOutput (const InputDescription& input, const juce::String& requested);

/**
    The extension a library run gives the output of an input file ("" to keep the input's), found
    without decoding it: that of --format, or of the fallback of a format without an encoder
    (WMA files are probed for whether they are lossless).
*/
juce::String outputExtension (const juce::File& input, const juce::String& requested);

} // namespace velmora::render
