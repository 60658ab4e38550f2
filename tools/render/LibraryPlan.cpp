/*
 * Turns the inputs into a list of render jobs without writing anything. Folders that overlap the
 * output folder are refused first, then files are collected, and only then is each one given an
 * output path and sorted into jobs, alreadyDone, notAudio or problems. Paths are compared in
 * canonical form throughout, while names shown to the user stay relative.
 */
#include "LibraryPlan.h"

#include <filesystem>
#include <map>
#include <set>

namespace velmora::render
{

namespace
{
    /** The path with links and "..", resolved, so that two names of one folder compare equal. */
    std::filesystem::path canonical (const juce::File& f)
    {
        std::error_code error;
        // The weak form accepts a path whose last parts do not exist yet, as is usual for outputs.
        // On an error the path is used as it was given.
        const auto path = std::filesystem::weakly_canonical (f.getFullPathName().toStdString(), error);
        return error ? std::filesystem::path (f.getFullPathName().toStdString()) : path;
    }

    bool isWithin (const std::filesystem::path& inner, const std::filesystem::path& outer)
    {
        // Works on whole path components: "/music2" against "/music" gives "../music2" and is
        // outside. Equal paths give "." and count as within, which is how an output folder equal
        // to an input folder is refused.
        const auto relative = inner.lexically_relative (outer);
        return ! relative.empty() && *relative.begin() != "..";
    }
}

LibraryPlan planLibrary (const juce::Array<juce::File>& inputs, const juce::File& outputDir,
                         const std::function<juce::String (const juce::File&)>& outputExtension,
                         const juce::StringArray& audioExtensions, bool overwrite)
{
    const auto out = canonical (outputDir);

    for (const auto& input : inputs)
        if (input.isDirectory())
        {
            const auto in = canonical (input);

            if (isWithin (out, in))
                throw juce::String ("the output folder '" + outputDir.getFullPathName() + "' is inside the input folder '"
                                    + input.getFullPathName() + "': choose one outside it");

            if (isWithin (in, out))
                throw juce::String ("the input folder '" + input.getFullPathName() + "' is inside the output folder '"
                                    + outputDir.getFullPathName() + "': choose one outside it");
        }

    LibraryPlan plan;
    std::map<std::filesystem::path, juce::String> outputsTaken; // output -> the input that writes it
    std::set<std::filesystem::path> inputFiles;

    struct Found
    {
        juce::File file;
        juce::String name;
    };
    std::vector<Found> found;

    for (const auto& input : inputs)
    {
        if (input.isDirectory())
        {
            // Sorting fixes the order of the jobs, and with it which of two files with the same
            // output gets it.
            auto files = input.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
            files.sort();

            for (const auto& f : files)
                found.push_back ({ f, f.getRelativePathFrom (input) });
        }
        else if (input.existsAsFile())
        {
            found.push_back ({ input, input.getFileName() });
        }
        else
        {
            plan.problems.emplace_back (input.getFullPathName(), "no such file or folder");
        }
    }

    // All inputs are gathered before any output is checked, so an output that would hit an input
    // later in the list is caught too. Files that are not audio are protected as well.
    for (const auto& f : found)
        inputFiles.insert (canonical (f.file));

    for (const auto& [file, name] : found)
    {
        if (! audioExtensions.contains (file.getFileExtension(), true))
        {
            plan.notAudio.add (name);
            continue;
        }

        auto output = outputDir.getChildFile (name);

        if (const auto extension = outputExtension (file); extension.isNotEmpty())
            output = output.withFileExtension (extension);

        const auto key = canonical (output);

        if (inputFiles.count (key) != 0)
        {
            plan.problems.emplace_back (name, "its output would overwrite an input");
            continue;
        }

        // With an output extension of ".mp3", "song.flac" and "song.wav" in one folder both map to
        // "song.mp3": the first in order keeps it and the second becomes a problem. A file named
        // twice meets the same check.
        if (const auto taken = outputsTaken.find (key); taken != outputsTaken.end())
        {
            plan.problems.emplace_back (name, "its output '" + output.getFullPathName() + "' is also that of " + taken->second);
            continue;
        }

        // Taken also when the output exists already, so a kept file cannot be claimed by a second
        // input.
        outputsTaken[key] = name;
        LibraryJob job { file, output, name, output.getRelativePathFrom (outputDir) };

        if (output.existsAsFile() && ! overwrite)
            plan.alreadyDone.push_back (job);
        else
            plan.jobs.push_back (job);
    }

    return plan;
}

} // namespace velmora::render
