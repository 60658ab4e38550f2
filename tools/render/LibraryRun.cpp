/*
 * Renders a whole library by running the program once per file, several processes at a time.
 * runLibrary() plans the run, prints what is skipped, kept or refused, and lets renderJobs() keep
 * a fixed set of worker slots filled until the jobs run out; it then removes folders left empty by
 * failures and prints the totals. Workers and the tally point into the plan's job list, so the
 * plan must outlive them and stay unchanged. Results go to standard output, the passing progress
 * line to standard error.
 */
#include "LibraryRun.h"

#include "AudioFormats.h"
#include "LibraryPlan.h"
#include "OutputChoice.h"
#include "Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace velmora::render
{

namespace
{
    juce::String clock (double seconds)
    {
        // Rounded up, so a run with a fraction of a second to go does not show 0:00. 59.2 gives
        // "1:00" and 3725 gives "1:02:05".
        const auto s = (int) std::ceil (std::max (0.0, seconds));
        return s >= 3600 ? juce::String::formatted ("%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60)
                         : juce::String::formatted ("%d:%02d", s / 60, s % 60);
    }

    /** Removes the folders made for a file that failed, where nothing else went into them. */
    void removeEmptyFolders (juce::File folder, const juce::File& top)
    {
        // A folder is not a child of itself, so the climb stops below top and the output folder
        // stays. If a deletion fails, its parent still has a child and the loop ends there.
        while (folder.isAChildOf (top) && folder.isDirectory()
               && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
        {
            folder.deleteFile();
            folder = folder.getParentDirectory();
        }
    }

    /** The arguments that render one file of the run as a single-file render. */
    juce::StringArray singleFileArguments (const RenderOptions& options, const juce::File& input, const juce::File& output)
    {
        // Options left unset are not passed, so the worker falls back on its own defaults. Each
        // argument is a separate entry, which keeps paths with spaces whole.
        juce::StringArray args;

        if (options.plugin != juce::File())
            args.addArray ({ "--plugin", options.plugin.getFullPathName() });

        args.addArray ({ "--block", juce::String (options.blockSize) });

        if (options.format.isNotEmpty())
            args.addArray ({ "--format", options.format });
        if (options.mp3BitRate > 0)
            args.addArray ({ "--mp3-bitrate", juce::String (options.mp3BitRate) });
        if (options.abSeconds > 0.0)
            args.addArray ({ "--ab", juce::String (options.abSeconds) });
        if (options.floatOutput)
            args.add ("--float");
        if (options.disabled)
            args.add ("--disabled");
        if (options.bypass)
            args.add ("--bypass");
        // Left out where tags cannot be copied; reportPlan() says so once for the whole run.
        if (options.keepTags && canCopyTags())
            args.add ("--keep-tags");

        // The two paths come last, input before output.
        args.addArray ({ input.getFullPathName(), output.getFullPathName() });
        return args;
    }

    // One slot for a child process. A null process marks the slot as free; job points into the
    // plan's jobs.
    struct Worker
    {
        std::unique_ptr<juce::ChildProcess> process;
        const LibraryJob* job = nullptr;
        int exitCode = 0;
    };

    /** Counts, the time left (from the bytes of input done so far) and the line for the terminal. */
    class Progress
    {
    public:
        Progress (int files, juce::int64 totalBytes)
            : total (files),
              bytesTotal (std::max<juce::int64> (1, totalBytes)),
              terminal (isatty (fileno (stderr)) != 0),
              started (juce::Time::getMillisecondCounterHiRes())
        {
        }

        void finished (const LibraryJob& job, bool rendered, const juce::String& verdict)
        {
            // The counts go up before the line is printed, so the number and the time left already
            // include this file. A failed file counts as done but not as rendered.
            ++done;
            bytesDone += job.input.getSize();

            if (rendered)
                bytesRendered += job.input.getSize();

            clearLine();
            std::cout << "[" << done << "/" << total << "] " << verdict << " " << job.name;

            if (done < total)
                std::cout << " (" << timeLeft() << ")";

            std::cout << std::endl;
        }

        void show (const juce::StringArray& current)
        {
            if (! terminal)
                return;

            auto line = "[" + juce::String (done) + "/" + juce::String (total) + "] " + timeLeft() + "; "
                        + current.joinIntoString (", ");
            // Kept to 79 characters so that the line does not wrap on an 80-column terminal; a
            // carriage return could not take a wrapped line back.
            line = line.substring (0, 79);
            std::fprintf (stderr, "\r%-79s", line.toRawUTF8());
            std::fflush (stderr);
            shown = true;
        }

        void clearLine()
        {
            // Nothing is written unless a progress line is showing, so output without a terminal
            // gets no blanks.
            if (shown)
                std::fprintf (stderr, "\r%79s\r", "");

            shown = false;
        }

    private:
        juce::String timeLeft() const
        {
            const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

            // Files that fail usually fail at once: the pace is that of the files rendered.
            if (bytesRendered == 0)
                return "time left unknown";

            // Elapsed time is that of the whole run, so the pace includes the workers running side
            // by side. After 60 s with 1000 MB in all, 400 MB done and 300 MB of it rendered, this
            // gives 60 * 600 / 300 = 120 s, "2:00 left".
            return clock (elapsed * (double) (bytesTotal - bytesDone) / (double) bytesRendered) + " left";
        }

        int total, done = 0;
        juce::int64 bytesTotal, bytesDone = 0, bytesRendered = 0;
        bool terminal, shown = false;
        double started;
    };

    /** What the files rendered came to. */
    struct Tally
    {
        // withWarnings and fallbacks count files, not lines, and each such file is also in
        // rendered. One file can be in both.
        int rendered = 0, withWarnings = 0, fallbacks = 0;
        std::vector<const LibraryJob*> failed;
    };

    /** Plans the run and makes the output folder; throws the message of a run that cannot start. */
    LibraryPlan planRun (const RenderOptions& options)
    {
        juce::AudioFormatManager formats;
        registerFormats (formats);
        juce::StringArray audioExtensions;

        // The extensions come from the registered formats, so what the plan takes as audio follows
        // what this build can read.
        for (auto* format : formats)
            audioExtensions.addArray (format->getFileExtensions());

        const auto format = requestedOutputFormat (options.floatOutput, options.format);
        auto plan = planLibrary (
            options.inputs, options.outputDir, [&] (const juce::File& input) { return outputExtension (input, format); },
            audioExtensions, options.overwrite);

        // Made only after the plan has succeeded, so a refused choice of folders leaves no new
        // folder behind.
        if (! options.outputDir.isDirectory() && ! options.outputDir.createDirectory())
            throw juce::String ("cannot create the output folder '" + options.outputDir.getFullPathName() + "'");

        return plan;
    }

    /** What is decided before anything is rendered: the files skipped, kept and refused. */
    void reportPlan (const LibraryPlan& plan, const RenderOptions& options)
    {
        if (options.keepTags && ! canCopyTags())
            std::cout << "tags are not copied: this build has no TagLib\n";

        for (const auto& name : plan.notAudio)
            std::cout << "skipped (not audio this build reads): " << name << "\n";

        for (const auto& job : plan.alreadyDone)
            std::cout << "kept (already rendered): " << job.name << "\n";

        // These never reach a worker, but they count as failures in the summary and the exit
        // status.
        for (const auto& [name, why] : plan.problems)
            std::cout << "FAILED " << name << ": " << why << "\n";

        // Flushed before the progress line starts on the other stream, so the two appear in order
        // on a terminal.
        std::cout << std::flush;
    }

    /** The lines a worker printed after a prefix, without it. */
    juce::StringArray linesAfter (const juce::String& output, const char* prefix)
    {
        juce::StringArray found;

        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith (prefix))
                found.add (line.substring (juce::String (prefix).length()));

        return found;
    }

    /** Reports a worker that ended and counts it. */
    void collect (Worker& worker, Progress& progress, Tally& tally)
    {
        // The output has to be read before the reset below, which destroys the process object it
        // is read from. The reset also frees the slot, so renderJobs() can start the next job in
        // it during the same pass.
        const auto text = worker.process->readAllProcessOutput().trim();
        const auto& job = *worker.job;
        worker.process.reset();

        if (worker.exitCode != 0)
        {
            progress.finished (job, false, "FAILED");
            // A failed worker's text is shown whole, since the reason may stand on a line without
            // a known prefix.
            std::cout << "    " << (text.isEmpty() ? juce::String ("the render stopped without saying why") : text) << std::endl;
            tally.failed.push_back (&job);
            return;
        }

        // The worker's lines are recognised by prefixes shared with the single-file render; a
        // changed prefix must change on both sides or the counts stay at zero.
        const auto warnings = linesAfter (text, warningPrefix);
        const auto notes = linesAfter (text, fallbackPrefix);
        ++tally.rendered;
        tally.withWarnings += warnings.isEmpty() ? 0 : 1;
        tally.fallbacks += notes.isEmpty() ? 0 : 1;
        progress.finished (job, true, warnings.isEmpty() ? "retuned" : "retuned with warnings");

        // The note's start, up to and including the first "' is ", is dropped because the input
        // was named on the line above; the output's path follows instead.
        for (const auto& note : notes)
            std::cout << "    " << note.fromFirstOccurrenceOf ("' is ", false, false) << ": " << job.outputName << std::endl;

        for (const auto& warning : warnings)
            std::cout << "    warning: " << warning << std::endl;
    }

    /** Starts the worker on a job; false (the job reported as failed) when the program cannot start. */
    bool start (Worker& worker, const LibraryJob& job, const RenderOptions& options, const juce::File& program)
    {
        // Folders are made job by job, so the output tree holds only those that were needed.
        // runLibrary() removes them again if they end up empty.
        job.output.getParentDirectory().createDirectory();
        juce::StringArray command { program.getFullPathName() };
        command.addArray (singleFileArguments (options, job.input, job.output));
        worker.process = std::make_unique<juce::ChildProcess>();
        worker.job = &job;

        // Both streams are captured, so warnings and error messages arrive in the text that
        // collect() reads.
        if (worker.process->start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return true;

        // Leaves the slot free, which tells the caller's loop to try the next job in it.
        worker.process.reset();
        return false;
    }

    /** Renders the plan's jobs, several at once, until every one has ended. */
    Tally renderJobs (const LibraryPlan& plan, const RenderOptions& options, const juce::File& program)
    {
        juce::int64 totalBytes = 0;

        for (const auto& job : plan.jobs)
            totalBytes += job.input.getSize();

        // No more workers than jobs: 3 files on 8 processors start 3. Without jobs there is still
        // one slot, which stays free, and the loop ends after one pass.
        const auto workers = std::max (1, std::min ((int) plan.jobs.size(),
                                                    options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus()));
        std::vector<Worker> running ((size_t) workers);
        Progress progress ((int) plan.jobs.size(), totalBytes);
        Tally tally;
        size_t next = 0;

        // Each pass collects workers that ended, refills their slots and notes whether any is
        // still running. The loop ends on the first pass that leaves all slots free.
        for (auto busy = true; busy;)
        {
            busy = false;
            juce::StringArray current;

            for (auto& worker : running)
            {
                if (worker.process != nullptr && ! worker.process->isRunning())
                {
                    worker.exitCode = (int) worker.process->getExitCode();
                    collect (worker, progress, tally);
                }

                // A loop rather than a single try: if a job cannot start, the slot goes on to the
                // next one. Otherwise a pass in which no start succeeded would end the run with
                // jobs still waiting.
                while (worker.process == nullptr && next < plan.jobs.size())
                {
                    const auto& job = plan.jobs[next++];

                    if (start (worker, job, options, program))
                        break;

                    // start() only returns false; counting and reporting the failure happens here,
                    // as collect() never sees this job.
                    tally.failed.push_back (&job);
                    progress.finished (job, false, "FAILED");
                    std::cout << "    cannot start " << program.getFullPathName() << std::endl;
                }

                if (worker.process != nullptr)
                {
                    busy = true;
                    current.add (worker.job->name);
                }
            }

            if (busy)
            {
                progress.show (current);
                // Polling every 50 ms keeps the waiting cheap while a free slot is refilled
                // quickly.
                juce::Thread::sleep (50);
            }
        }

        progress.clearLine();
        return tally;
    }

    /** The last line: what was done, with what shown above under the files counted. */
    void printSummary (const LibraryPlan& plan, const Tally& tally)
    {
        // Inputs refused by the plan and renders that failed are added up, matching the exit
        // status of runLibrary().
        const auto failed = plan.problems.size() + tally.failed.size();
        const auto where = [] (int n) { return juce::String (n == 1 ? "its file" : "their files"); };
        juce::StringArray details;

        // Warnings are about the inputs (cut short, damaged) of files that were rendered all the
        // same: they are counted here but, unlike failures, do not change the exit status.
        if (tally.withWarnings > 0)
            details.add (juce::String (tally.withWarnings) + " with warnings, shown above under " + where (tally.withWarnings)
                         + "; warnings do not change the exit status");

        if (tally.fallbacks > 0)
            details.add (juce::String (tally.fallbacks) + " written in another format or codec, named above under "
                         + where (tally.fallbacks));

        std::cout << tally.rendered << " retuned";

        if (! details.isEmpty())
            std::cout << " (" << details.joinIntoString ("; ") << ")";

        std::cout << ", " << plan.alreadyDone.size() << " already there, " << plan.notAudio.size() << " not audio, "
                  << failed << " failed" << std::endl;
    }
}

// Returns 0 when nothing failed, 1 when an input was refused or a render failed, and 2 when the
// run could not start. Files already there or not audio do not count as failures.
int runLibrary (const RenderOptions& options, const juce::File& program)
{
    LibraryPlan plan;

    try
    {
        plan = planRun (options);
    }
    catch (const juce::String& error)
    {
        std::cerr << "velmora-render: " << error << std::endl;
        return 2;
    }

    reportPlan (plan, options);
    // Returns only when all workers have ended. The cleanup below relies on that: an empty folder
    // could otherwise belong to a render that has not written its file yet.
    const auto tally = renderJobs (plan, options, program);

    // The folders made for files that failed, where nothing else went into them, go again.
    for (const auto* job : tally.failed)
        removeEmptyFolders (job->output.getParentDirectory(), options.outputDir);

    printSummary (plan, tally);
    return plan.problems.size() + tally.failed.size() > 0 ? 1 : 0;
}

} // namespace velmora::render
