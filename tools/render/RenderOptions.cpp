/*
 * Turns the command line into RenderOptions or an error text. A single table of options drives
 * both the parser and the usage text, so an entry added there is parsed and documented at once.
 * parseRenderOptions looks up each argument, lets the option found write its value into the
 * options, and collects the remaining arguments as positional. When all are read,
 * checkCombinations gives the positional ones their meaning by mode and refuses options that
 * contradict each other. Throughout, an empty error text means success.
 */
#include "RenderOptions.h"

#include "Mp3AudioFormat.h"
#include "OutputChoice.h"

#include <functional>
#include <vector>

namespace velmora::render
{

namespace
{
    // Relative paths are taken from the working directory: "a.wav" in /music becomes /music/a.wav.
    // An absolute path is kept as it is.
    juce::File fileArgument (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    /** value as a whole number from lo to hi into target; else the error for the option. */
    juce::String wholeNumber (const juce::String& option, const juce::String& value, int lo, int hi, int& target)
    {
        const auto n = value.getIntValue();

        // Digits alone are allowed, so signs, spaces and decimals are refused. The limit of nine
        // characters keeps the number within an int (at most 999999999); it counts leading zeros
        // too, so "0000000008" is refused even where 8 is in range. On an error target keeps its
        // value.
        if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 9 || n < lo || n > hi)
            return option + " needs a whole number from " + juce::String (lo) + " to " + juce::String (hi) + ", not '" + value + "'";

        target = n;
        return {};
    }

    /** One option of the command line: its names, the name of its value (none for a switch),
        its line or lines in the usage text and what it does to the options; apply returns an
        error text, empty when the value is good. */
    struct Option
    {
        // The first name is the one the usage text shows; the others, such as "--analyze", are
        // accepted silently.
        juce::StringArray names;
        // This also steers the parser: if it is empty, the next argument is not consumed.
        juce::String valueName;
        // A line break in here starts a continuation line, which usageText() indents to the help
        // column.
        juce::String help;
        // A switch is handed an empty value and ignores it.
        std::function<juce::String (RenderOptions&, const juce::String& value)> apply;
    };

    // Groups matter to the usage text, which prints the title as a heading; the parser searches
    // them all alike.
    struct OptionGroup
    {
        juce::String title;
        std::vector<Option> options;
    };

    // Built on the first call and kept until the program ends, so the pointers findOption() hands
    // out stay valid.
    const std::vector<OptionGroup>& optionTable()
    {
        using Mode = RenderOptions::Mode;

        static const std::vector<OptionGroup> table {
            { "library options",
              {
                  { { "--output-dir" }, "DIR", "where the results go (created if missing)", [] (RenderOptions& o, const juce::String& v) {
                       // This option alone makes a run a library run. Options that set the mode
                       // overwrite each other, so the last one on the line decides, except that
                       // --help ends the parsing at once.
                       o.mode = Mode::library;
                       o.outputDir = fileArgument (v);
                       return juce::String();
                   } },
                  { { "--jobs" }, "N", "files rendered at once (default: one per core)", [] (RenderOptions& o, const juce::String& v) { return wholeNumber ("--jobs", v, 1, 64, o.jobs); } },
                  { { "--overwrite" }, {}, "render again what is already in DIR", [] (RenderOptions& o, const juce::String&) {
                       o.overwrite = true;
                       return juce::String();
                   } },
              } },
            { "options", {
                             { { "--format" }, "F", "write wav, flac, mp3, ogg (Vorbis), aac or alac (in M4A) or opus\ninstead of the input's format", [] (RenderOptions& o, const juce::String& v) {
                                  // Case is ignored here and the value is stored in lower case, so
                                  // that later comparisons, such as the one with "wav" in
                                  // checkCombinations(), can be exact.
                                  if (! requestableFormats().contains (v.toLowerCase()))
                                      return "--format needs one of " + requestableFormats().joinIntoString (", ") + ", not '" + v + "'";

                                  o.format = v.toLowerCase();
                                  return juce::String();
                              } },
                             { { "--mp3-bitrate" }, "N", "kbps of MP3 output (default: the input's, or 320)", [] (RenderOptions& o, const juce::String& v) {
                                  juce::StringArray rates;

                                  for (auto kbps : Mp3AudioFormat::bitRates())
                                      rates.add (juce::String (kbps));

                                  // The value is compared as text with the rates the MP3 format
                                  // offers, so "320" passes but "320k" and "0320" do not. That
                                  // makes the conversion below certain to give a listed rate.
                                  if (! rates.contains (v))
                                      return "--mp3-bitrate needs one of " + rates.joinIntoString (", ") + " (kbps), not '" + v + "'";

                                  o.mp3BitRate = v.getIntValue();
                                  return juce::String();
                              } },
                             { { "--keep-tags" }, {}, "copy the input's tags and pictures into OUTPUT", [] (RenderOptions& o, const juce::String&) {
                                  o.keepTags = true;
                                  return juce::String();
                              } },
                             { { "--plugin" }, "PATH", "VST3 or LV2 bundle to load (default: the Velmora VST3 bundle of this build)", [] (RenderOptions& o, const juce::String& v) {
                                  o.plugin = fileArgument (v);
                                  return juce::String();
                              } },
                             { { "--block" }, "N", "host block size in samples (default 512)", [] (RenderOptions& o, const juce::String& v) { return wholeNumber ("--block", v, 1, 65536, o.blockSize); } },
                             { { "--float" }, {}, "write OUTPUT as 32-bit float WAV", [] (RenderOptions& o, const juce::String&) {
                                  o.floatOutput = true;
                                  return juce::String();
                              } },
                             { { "--disabled" }, {}, "turn the plug-in's 'Enabled' switch off", [] (RenderOptions& o, const juce::String&) {
                                  o.disabled = true;
                                  return juce::String();
                              } },
                             { { "--bypass" }, {}, "engage the host's bypass switch", [] (RenderOptions& o, const juce::String&) {
                                  o.bypass = true;
                                  return juce::String();
                              } },
                             { { "--ab" }, "SECONDS", "flip the 'Enabled' switch every SECONDS of the output, starting on,\n"
                                                      "to hear retuned and original against each other in one file",
                               [] (RenderOptions& o, const juce::String& v) {
                                   const auto seconds = v.getDoubleValue();

                                   // An empty value reads as 0 and fails the lower bound, so it
                                   // needs no test of its own. A sign or an exponent such as "1e3"
                                   // fails the character test.
                                   if (! v.containsOnly ("0123456789.") || ! (seconds >= 0.001 && seconds <= 3600.0))
                                       return "--ab needs a number of seconds from 0.001 to 3600, not '" + v + "'";

                                   o.abSeconds = seconds;
                                   return juce::String();
                               } },
                             { { "--analyse", "--analyze" }, "FILE", "print the dominant frequency, RMS and peak per channel of FILE", [] (RenderOptions& o, const juce::String& v) {
                                  o.mode = Mode::analyse;
                                  // The file is this option's value and not a positional argument,
                                  // which is why checkCombinations() expects no positional ones in
                                  // this mode.
                                  o.input = fileArgument (v);
                                  return juce::String();
                              } },
                             { { "--describe" }, {}, "print the plug-in's description and the classes of its factory", [] (RenderOptions& o, const juce::String&) {
                                  o.mode = Mode::describe;
                                  return juce::String();
                              } },
                             { { "--help", "-h" }, {}, "show this text", [] (RenderOptions& o, const juce::String&) {
                                  o.mode = Mode::help;
                                  return juce::String();
                              } },
                         } },
        };

        return table;
    }

    // Finds an option by any of its names, matched exactly and with case, or returns null.
    // "--format=flac" therefore matches nothing and is reported as unknown: a value has to be an
    // argument of its own.
    const Option* findOption (const juce::String& name)
    {
        for (const auto& group : optionTable())
            for (const auto& option : group.options)
                if (option.names.contains (name))
                    return &option;

        return nullptr;
    }

    /** The checks of what the options and the positional arguments mean together; fills in the
        inputs and outputs. Returns an error text, empty when the combination is good. */
    juce::String checkCombinations (RenderOptions& options, const juce::StringArray& positional)
    {
        using Mode = RenderOptions::Mode;

        // The modes that render nothing return before the checks below, which concern renders;
        // "--describe --jobs 4" is accepted, for example.
        if (options.mode == Mode::analyse)
            return positional.isEmpty() ? juce::String() : "--analyse takes one file and no other arguments";

        if (options.mode == Mode::describe)
            return positional.isEmpty() ? juce::String() : "--describe takes no files (name the plug-in with --plugin)";

        // --ab stores nothing below 0.001, so a value above 0 shows that it was given.
        if (options.abSeconds > 0.0 && (options.disabled || options.bypass))
            return "--ab flips the switch itself: it cannot go with --disabled or --bypass";

        // --float passes alone or with "--format wav"; with "--format flac" the two would name
        // different outputs.
        if (options.floatOutput && options.format.isNotEmpty() && options.format != "wav")
            return "--float writes WAV: it cannot go with --format " + options.format;

        if (options.mode == Mode::library)
        {
            if (positional.isEmpty())
                return "--output-dir needs at least one INPUT file or folder";

            for (const auto& p : positional)
                options.inputs.add (fileArgument (p));

            // Library runs copy tags whether or not --keep-tags was given.
            options.keepTags = true;
            return {};
        }

        // Library runs have returned by now, so here these options have no use and are refused
        // instead of ignored. --jobs accepts 1 to 64, which leaves 0 to mean that it was not
        // given.
        if (options.jobs != 0 || options.overwrite)
            return "--jobs and --overwrite belong to library runs (--output-dir DIR)";

        if (positional.size() != 2)
            return "expected INPUT and OUTPUT";

        // The order counts: the first path is read, the second written.
        options.input = fileArgument (positional[0]);
        options.output = fileArgument (positional[1]);
        return {};
    }
}

// Joins the fixed introduction and a listing made from optionTable(), in the table's order.
juce::String usageText()
{
    juce::String text = "usage: velmora-render [options] INPUT... --output-dir DIR\n"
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
                        "An input cut short or damaged is rendered as far as it holds audio, with a warning that\n"
                        "names the file and what is missing (\"velmora-render: warning: ...\" on the error\n"
                        "output; in a library run under the file, counted in the summary). Warnings leave the\n"
                        "exit status as it is: 0 when every file was rendered, 1 when one failed, 2 for a run\n"
                        "that cannot start.\n";

    // The options in columns: every name with its value, then the help, continued lines aligned.
    const auto label = [] (const Option& option) {
        return option.names[0] + (option.valueName.isEmpty() ? juce::String() : " " + option.valueName);
    };
    // A first pass over all groups finds the widest label, so that the help lines up across them.
    // With "--output-dir DIR" that is 16 characters, and the help starts after 2 + 16 + 2 = 20.
    auto width = 0;

    for (const auto& group : optionTable())
        for (const auto& option : group.options)
            width = std::max (width, label (option).length());

    for (const auto& group : optionTable())
    {
        text << "\n"
             << group.title << ":\n";

        for (const auto& option : group.options)
        {
            auto lines = juce::StringArray::fromLines (option.help);

            // Lines after the first get an empty label padded to the same width, which puts the
            // second line of --format's help right under its first.
            for (int i = 0; i < lines.size(); ++i)
                text << "  " << (i == 0 ? label (option) : juce::String()).paddedRight (' ', width) << "  " << lines[i] << "\n";
        }
    }

    return text;
}

// Returns no options exactly when error is left non-empty. On success error is emptied, whatever
// it held before.
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto* option = findOption (arg);

        if (option == nullptr)
        {
            // A single dash does not make an unknown option: "-x" is taken as a file name, while
            // "--x" is an error.
            if (arg.startsWith ("--"))
            {
                error = "unknown option " + arg;
                return std::nullopt;
            }

            positional.add (arg);
            continue;
        }

        juce::String value;

        if (option->valueName.isNotEmpty())
        {
            // Has to be checked before the next argument is read, as the option may be the last
            // one on the line.
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }

            // Moves the loop past the value, so that it is not read again as an argument. The
            // value is taken whatever it looks like: in "--format --float", "--float" becomes the
            // format, which apply then refuses.
            value = args[++i];
        }

        // Options are applied in the order given, so a repeated one takes its last value: "--block
        // 256 --block 512" leaves 512.
        error = option->apply (options, value);

        if (error.isNotEmpty())
            return std::nullopt;

        // Help returns at once, without the combination checks, so it works with no files named
        // and whatever follows it. An error in front of it is still reported first.
        if (options.mode == RenderOptions::Mode::help)
            return options;
    }

    // Runs after the loop because it needs the final mode and all positional arguments; thus
    // options may stand before, between or after the files.
    error = checkCombinations (options, positional);

    if (error.isNotEmpty())
        return std::nullopt;

    return options;
}

} // namespace velmora::render
