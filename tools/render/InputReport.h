#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace velmora::render
{

/** What an input file holds, against what its header announces: what a render reads of it, and
    what it warns about. Positions and lengths are in samples (per channel). */
struct InputReport
{
    /** One place where the decoder hit errors: where, what they were, and how many samples from
        there on could not be decoded and are silent. */
    struct DecodeError
    {
        juce::int64 sample = 0;
        juce::String what;
        juce::int64 silenced = 0;
    };

    juce::int64 length = 0; ///< the samples that are there: the length of the render
    juce::int64 announcedLength = -1; ///< the samples the header announces; -1 where it announces none
    std::vector<DecodeError> errors; ///< in the order met, one per place
    bool checksumMismatch = false; ///< the audio decoded does not match the checksum the file carries
    bool endsMidStream = false; ///< the file stops in the middle of its audio data (where no length is announced)

    /** True when the file holds less than its header announces, or stops in the middle of its audio. */
    bool isCutShort() const noexcept { return announcedLength > length || endsMidStream; }

    /** The warnings for the user, each naming the file: one when it is cut short (with both
        lengths), one when it is damaged (with where the decoder hit errors). */
    juce::StringArray warnings (const juce::File& file, double sampleRate) const;
};

/**
    A reader that decodes the whole stream when it opens it, as the FLAC and MP3 readers do: its
    lengthInSamples is what decodes, and it reports what it met on the way.
*/
class ScanningAudioFormatReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    const InputReport& getReport() const noexcept { return report; }

protected:
    InputReport report;
};

/**
    Finds what a reader's file holds. A scanning reader says so itself. A WAV or AIFF file holds
    the whole frames between the start of its audio data and the end of the file, at most as many
    as its header announces (the framework's readers would give silence for the rest). Other
    formats hold what their readers find.
*/
InputReport inspectInput (juce::AudioFormat& format, const juce::AudioFormatReader& reader, const juce::File& file);

} // namespace velmora::render
