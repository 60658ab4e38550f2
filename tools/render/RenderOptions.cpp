#include "RenderOptions.h"

#include "AudioFormats.h"

namespace velmora::render
{

juce::String usageText()
{
    return "usage: velmora-render [options] INPUT... --output-dir DIR\n"
           "       velmora-render [options] INPUT OUTPUT\n"
           "       velmora-render --analyse FILE\n"
           "       velmora-render --describe [--plugin PATH]\n"
           "\n"
           "Renders audio through the Velmora VST3 plug-in, compensating the plug-in's latency so\n"
           "that every output lines up with its input and is exactly as long. Outputs are written\n"
           "in the input's format, channel count, rate and bit depth unless --format says otherwise.\n"
           "\n"
           "With --output-dir, every INPUT (files, and folders with everything in them) is rendered\n"
           "into DIR, which mirrors the folders; tags and pictures are copied. Files that are not\n"
           "audio are listed and skipped, a file that fails is reported and the rest go on, and\n"
           "outputs already in DIR are kept, so an interrupted run resumes where it stopped.\n"
           "\n"
           "library options:\n"
           "  --output-dir DIR     where the results go (created if missing)\n"
           "  --jobs N             files rendered at once (default: one per core)\n"
           "  --overwrite          render again what is already in DIR\n"
           "\n"
           "options:\n"
           "  --format F      write wav, flac, mp3 or ogg instead of the input's format\n"
           "  --mp3-bitrate N kbps of MP3 output (default: the input's, or 320)\n"
           "  --keep-tags     copy the input's tags and pictures into OUTPUT\n"
           "  --plugin PATH   VST3 or LV2 bundle to load (default: the Velmora VST3 bundle of this build)\n"
           "  --block N       host block size in samples (default 512)\n"
           "  --float         write OUTPUT as 32-bit float WAV\n"
           "  --disabled      turn the plug-in's 'Enabled' switch off\n"
           "  --bypass        engage the host's bypass switch\n"
           "  --ab SECONDS    flip the 'Enabled' switch every SECONDS of the output, starting on,\n"
           "                  to hear retuned and original against each other in one file\n"
           "  --analyse FILE  print the dominant frequency, RMS and peak per channel of FILE\n"
           "  --describe      print the plug-in's description and the classes of its factory\n"
           "  --help          show this text\n";
}

std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;
    juce::StringArray positional;

    const auto fileArgument = [] (const juce::String& text) {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto needValue = [&]() -> std::optional<juce::String> {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }

            return args[++i];
        };

        // The option's value as a whole number from lo to hi, into target; false with the error set.
        const auto wholeNumber = [&] (const juce::String& value, int lo, int hi, int& target) {
            const auto n = value.getIntValue();

            if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 9 || n < lo || n > hi)
            {
                error = arg + " needs a whole number from " + juce::String (lo) + " to " + juce::String (hi) + ", not '" + value + "'";
                return false;
            }

            target = n;
            return true;
        };

        if (arg == "--help" || arg == "-h")
        {
            options.mode = RenderOptions::Mode::help;
            return options;
        }

        if (arg == "--float")
            options.floatOutput = true;
        else if (arg == "--overwrite")
            options.overwrite = true;
        else if (arg == "--keep-tags")
            options.keepTags = true;
        else if (arg == "--disabled")
            options.disabled = true;
        else if (arg == "--bypass")
            options.bypass = true;
        else if (arg == "--describe")
            options.mode = RenderOptions::Mode::describe;
        else if (arg == "--plugin" || arg == "--block" || arg == "--ab" || arg == "--analyse" || arg == "--analyze"
                 || arg == "--output-dir" || arg == "--jobs" || arg == "--format" || arg == "--mp3-bitrate")
        {
            const auto value = needValue();

            if (! value)
                return std::nullopt;

            if (arg == "--plugin")
            {
                options.plugin = fileArgument (*value);
            }
            else if (arg == "--output-dir")
            {
                options.mode = RenderOptions::Mode::library;
                options.outputDir = fileArgument (*value);
            }
            else if (arg == "--jobs")
            {
                if (! wholeNumber (*value, 1, 64, options.jobs))
                    return std::nullopt;
            }
            else if (arg == "--format")
            {
                const auto format = value->toLowerCase();

                if (! juce::StringArray { "wav", "flac", "mp3", "ogg" }.contains (format))
                {
                    error = "--format needs wav, flac, mp3 or ogg, not '" + *value + "'";
                    return std::nullopt;
                }

                options.format = format;
            }
            else if (arg == "--mp3-bitrate")
            {
                juce::StringArray rates;

                for (auto kbps : mp3BitRates())
                    rates.add (juce::String (kbps));

                if (! rates.contains (*value))
                {
                    error = "--mp3-bitrate needs one of " + rates.joinIntoString (", ") + " (kbps), not '" + *value + "'";
                    return std::nullopt;
                }

                options.mp3BitRate = value->getIntValue();
            }
            else if (arg == "--block")
            {
                if (! wholeNumber (*value, 1, 65536, options.blockSize))
                    return std::nullopt;
            }
            else if (arg == "--ab")
            {
                const auto seconds = value->getDoubleValue();

                if (! value->containsOnly ("0123456789.") || ! (seconds >= 0.001 && seconds <= 3600.0))
                {
                    error = "--ab needs a number of seconds from 0.001 to 3600, not '" + *value + "'";
                    return std::nullopt;
                }

                options.abSeconds = seconds;
            }
            else
            {
                options.mode = RenderOptions::Mode::analyse;
                options.input = fileArgument (*value);
            }
        }
        else if (arg.startsWith ("--"))
        {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        else
        {
            positional.add (arg);
        }
    }

    if (options.mode == RenderOptions::Mode::analyse)
    {
        if (! positional.isEmpty())
        {
            error = "--analyse takes one file and no other arguments";
            return std::nullopt;
        }

        return options;
    }

    if (options.mode == RenderOptions::Mode::describe)
    {
        if (! positional.isEmpty())
        {
            error = "--describe takes no files (name the plug-in with --plugin)";
            return std::nullopt;
        }

        return options;
    }

    if (options.abSeconds > 0.0 && (options.disabled || options.bypass))
    {
        error = "--ab flips the switch itself: it cannot go with --disabled or --bypass";
        return std::nullopt;
    }

    if (options.floatOutput && options.format.isNotEmpty() && options.format != "wav")
    {
        error = "--float writes WAV: it cannot go with --format " + options.format;
        return std::nullopt;
    }

    if (options.mode == RenderOptions::Mode::library)
    {
        if (positional.isEmpty())
        {
            error = "--output-dir needs at least one INPUT file or folder";
            return std::nullopt;
        }

        for (const auto& p : positional)
            options.inputs.add (fileArgument (p));

        options.keepTags = true;
        return options;
    }

    if (options.jobs != 0 || options.overwrite)
    {
        error = "--jobs and --overwrite belong to library runs (--output-dir DIR)";
        return std::nullopt;
    }

    if (positional.size() != 2)
    {
        error = "expected INPUT and OUTPUT";
        return std::nullopt;
    }

    options.input = fileArgument (positional[0]);
    options.output = fileArgument (positional[1]);
    return options;
}

} // namespace velmora::render
