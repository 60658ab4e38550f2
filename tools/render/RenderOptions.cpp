#include "RenderOptions.h"

namespace velmora::render
{

juce::String usageText()
{
    return "usage: velmora-render [options] INPUT OUTPUT\n"
           "       velmora-render --analyse FILE\n"
           "       velmora-render --describe [--plugin PATH]\n"
           "\n"
           "Renders INPUT through the Velmora VST3 plug-in into OUTPUT, compensating the plug-in's\n"
           "latency so that the output lines up with the input and is exactly as long.\n"
           "OUTPUT is written in the input's format, channel count, rate and bit depth.\n"
           "\n"
           "options:\n"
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

    const auto fileArgument = [] (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto needValue = [&] () -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }

            return args[++i];
        };

        if (arg == "--help" || arg == "-h")
        {
            options.mode = RenderOptions::Mode::help;
            return options;
        }

        if (arg == "--float")          options.floatOutput = true;
        else if (arg == "--disabled")  options.disabled = true;
        else if (arg == "--bypass")    options.bypass = true;
        else if (arg == "--describe")  options.mode = RenderOptions::Mode::describe;
        else if (arg == "--plugin" || arg == "--block" || arg == "--ab" || arg == "--analyse" || arg == "--analyze")
        {
            const auto value = needValue();

            if (! value)
                return std::nullopt;

            if (arg == "--plugin")
            {
                options.plugin = fileArgument (*value);
            }
            else if (arg == "--block")
            {
                const auto n = value->getIntValue();

                if (! value->containsOnly ("0123456789") || n < 1 || n > 65536)
                {
                    error = "--block needs a whole number from 1 to 65536, not '" + *value + "'";
                    return std::nullopt;
                }

                options.blockSize = n;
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

    if (positional.size() != 2)
    {
        error = "expected INPUT and OUTPUT";
        return std::nullopt;
    }

    if (options.abSeconds > 0.0 && (options.disabled || options.bypass))
    {
        error = "--ab flips the switch itself: it cannot go with --disabled or --bypass";
        return std::nullopt;
    }

    options.input = fileArgument (positional[0]);
    options.output = fileArgument (positional[1]);
    return options;
}

} // namespace velmora::render
