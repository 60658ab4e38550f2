#pragma once

// A private, headless PipeWire session for one test: its own D-Bus session bus, PipeWire daemon
// and WirePlumber, with a home and a runtime folder of its own in a temporary folder, a null sink
// as its only sink and no devices. Nothing of the machine's own sound (or of a user's) is seen or
// touched; every process the session starts, or that is started inside it, is ended with it.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test
{

class PipeWireSession
{
public:
    /** The sink every sound ends in, and its description. */
    static constexpr const char* nullSinkName = "test-null-sink";

    /** Makes the session's folders; starts nothing. The home folder's name holds spaces, quotes and
        a command substitution, so that a program that passes a path through a shell shows it. */
    PipeWireSession();

    /** Ends every process of the session and removes its folders. */
    ~PipeWireSession();

    PipeWireSession (const PipeWireSession&) = delete;
    PipeWireSession& operator= (const PipeWireSession&) = delete;

    enum class Start
    {
        running, //< PipeWire, WirePlumber and the null sink are up
        cannotRun, //< PipeWire is not installed or cannot run on this machine at all
        failed //< it runs, but the session did not come up as it should
    };

    /** Starts D-Bus, PipeWire and WirePlumber and waits for the null sink to be the default sink.
        why() tells what went wrong when it is not running. */
    Start start();
    const std::string& why() const { return reason; }

    const std::filesystem::path& root() const { return rootDir; }
    const std::filesystem::path& home() const { return homeDir; }

    struct Result
    {
        int exitCode = -1; //< -1 when the program could not start or was ended after the timeout
        std::string output;
    };

    /** Runs a program in the session (its environment only) and waits for it. */
    Result run (const std::vector<std::string>& args, double timeoutSeconds = 60.0) const;

    /** Starts a program in the session without waiting for it; its output goes to log. */
    pid_t spawn (const std::vector<std::string>& args, const std::filesystem::path& log) const;

    /** Sends a signal to a program started by spawn and waits for it to end. */
    void finish (pid_t pid, int signal, double timeoutSeconds = 10.0) const;

    /** The processes running inside this session (by its runtime folder in their environment). */
    std::vector<pid_t> processes() const;

private:
    std::vector<std::string> environment() const;
    void writeConfiguration() const;
    std::string logTail (const std::filesystem::path& log) const;
    void stopAll();

    std::filesystem::path rootDir, homeDir, runtimeDir;
    std::string reason;
    mutable int outputCount = 0;
};

} // namespace velmora::test
