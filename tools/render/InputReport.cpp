/*
 * Works out how much audio an input file holds and words the warnings about it. inspectInput()
 * fills an InputReport, taken whole from a scanning reader or, for formats that can be
 * memory-mapped, found by comparing the header's length with the file's size. warnings() then
 * works from that report alone and shows its sample counts as clock times at the rate it is given.
 */
#include "InputReport.h"

namespace velmora::render
{

namespace
{
    /** The framework's WAV and AIFF readers know where a file's audio data starts, and give
        silence past the end of the file: through their memory-mapped form, which keeps the
        conversion of a file position into a sample for the readers of each format, the sample
        at which the file ends. */
    struct AudioDataEnd : juce::MemoryMappedAudioFormatReader
    {
        static juce::int64 of (const juce::MemoryMappedAudioFormatReader& reader, juce::int64 fileSize)
        {
            // filePosToSample is protected, so its address is taken through this derived type; the
            // resulting pointer belongs to the base class and works on any mapped reader. No
            // AudioDataEnd object is ever made.
            return (reader.*(&AudioDataEnd::filePosToSample)) (fileSize);
        }
    };

    /** m:ss.mmm (h:mm:ss.mmm from an hour). */
    juce::String clockTime (juce::int64 samples, double sampleRate)
    {
        // Rounding to milliseconds comes before the split, so 59.9996 s carries over to 1:00.000.
        // At 44100 Hz, 3000000 samples are 68027 ms, shown as 1:08.027.
        const auto ms = (juce::int64) std::llround ((double) samples / sampleRate * 1000.0);
        const auto s = ms / 1000;
        const auto text = juce::String::formatted ("%02d.%03d", (int) (s % 60), (int) (ms % 1000));

        return s >= 3600 ? juce::String (s / 3600) + ":" + juce::String::formatted ("%02d:", (int) (s / 60 % 60)) + text
                         : juce::String (s / 60) + ":" + text;
    }

    juce::String timeAndSamples (juce::int64 samples, double sampleRate)
    {
        return clockTime (samples, sampleRate) + " (" + juce::String (samples) + (samples == 1 ? " sample)" : " samples)");
    }
}

InputReport inspectInput (juce::AudioFormat& format, const juce::AudioFormatReader& reader, const juce::File& file)
{
    if (auto* scanning = dynamic_cast<const ScanningAudioFormatReader*> (&reader))
        return scanning->getReport();

    InputReport report;
    report.length = reader.lengthInSamples;

    // Null for a format without a mapped reader: announcedLength then stays -1, and the file does
    // not count as cut short.
    if (std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped { format.createMemoryMappedReader (file) }; mapped != nullptr)
    {
        report.announcedLength = mapped->lengthInSamples;
        // The file can end past the audio, where other chunks follow it, or before the audio
        // starts; the limits turn these into the announced length and 0. With 4 bytes a frame,
        // 1000 frames announced and 2400 bytes there, length is 600.
        report.length = juce::jlimit<juce::int64> (0, mapped->lengthInSamples, AudioDataEnd::of (*mapped, file.getSize()));
    }

    return report;
}

juce::StringArray InputReport::warnings (const juce::File& file, double sampleRate) const
{
    juce::StringArray lines;
    const auto name = "'" + file.getFullPathName() + "'";

    // Only endsMidStream can lead here, so there is no larger announced length to quote.
    if (isCutShort() && announcedLength <= length)
        lines.add (name + " is cut short: the file ends in the middle of its audio data; the output has the "
                   + timeAndSamples (length, sampleRate) + " that are there");
    else if (isCutShort())
        lines.add (name + " is cut short: its header announces " + timeAndSamples (announcedLength, sampleRate)
                   + ", the file holds " + timeAndSamples (length, sampleRate) + "; the output has the "
                   + clockTime (length, sampleRate) + " that are there");

    if (! errors.empty())
    {
        constexpr size_t listed = 10;
        juce::StringArray places;
        juce::int64 silenced = 0;

        // The sum covers all the errors, also those past the ten listed by place.
        for (const auto& error : errors)
            silenced += error.silenced;

        // Where each is, and the stretch left silent from there on.
        for (size_t i = 0; i < std::min (errors.size(), listed); ++i)
        {
            const auto& e = errors[i];
            // The end is the first sample after the silence: at 44100 Hz, 4410 samples silenced
            // from 44100 read "0:01.000 to 0:01.100 (samples 44100 to 48510: ...)".
            places.add (e.silenced > 0 ? clockTime (e.sample, sampleRate) + " to " + clockTime (e.sample + e.silenced, sampleRate)
                                             + " (samples " + juce::String (e.sample) + " to " + juce::String (e.sample + e.silenced)
                                             + ": " + e.what + ")"
                                       : clockTime (e.sample, sampleRate) + " (sample " + juce::String (e.sample) + ": " + e.what + ")");
        }

        auto text = name + " is damaged: the decoder hit errors at " + juce::String ((int) errors.size())
                    + (errors.size() == 1 ? " place: " : " places: ") + places.joinIntoString (", ");

        if (errors.size() > listed)
            text << " and " << (int) (errors.size() - listed) << " more";

        if (silenced > 0)
            text << "; what could not be decoded, " << timeAndSamples (silenced, sampleRate) << " in all, is silent in the output";

        lines.add (text);
    }
    else if (checksumMismatch)
    {
        lines.add (name + " is damaged: its audio does not match the checksum (MD5) the file carries");
    }

    return lines;
}

} // namespace velmora::render
