#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::render
{

/** Registers every format this build reads and writes: WAV and AIFF; FLAC where the build has
    libFLAC (read by FlacReader, written by the framework); Ogg Vorbis where the framework has it;
    MP3 where the build has libmpg123 and libmp3lame; M4A (AAC, ALAC), Opus, WMA, WavPack,
    Monkey's Audio, AIFF-C and CAF where it has FFmpeg's libraries (FfmpegAudioFormat). */
void registerFormats (juce::AudioFormatManager& formats);

/** The formats' names for error messages, e.g. "WAV, AIFF, FLAC, Ogg Vorbis or MP3". */
juce::String readableFormatNames();

/** The registered format of that name (a reader's or writer's getFormatName()), or nullptr. */
juce::AudioFormat* formatNamed (juce::AudioFormatManager& formats, const juce::String& formatName);

/** The file extension (".wav", ".flac", ...) a reader's or writer's format writes. */
juce::String extensionOfFormat (juce::AudioFormatManager& formats, const juce::String& formatName);

/** True where the build can copy tags and pictures between files. */
bool canCopyTags();

/** The format a render writes as the options ask for it ("wav" for --float, else --format), or
    empty for the input's own. */
juce::String requestedOutputFormat (bool floatOutput, const juce::String& format);

} // namespace velmora::render
