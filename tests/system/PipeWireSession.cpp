/*
 * Runs a private PipeWire session under a temporary folder, with its own home, runtime directory
 * and D-Bus socket. start() writes the configuration and brings up the bus, PipeWire and
 * WirePlumber in that order, waiting for each to be ready before going on. Every program gets the
 * environment built by environment(), which points it at these folders and also marks it as
 * belonging to the session. processes() looks for that mark, so that stopAll() can end even
 * programs the test did not start itself, before the destructor deletes the folder.
 */
#include "PipeWireSession.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::test
{
namespace
{
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    std::string readFile (const fs::path& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::ostringstream text;
        // A file that cannot be opened yields an empty string, which callers treat like an empty
        // file.
        text << in.rdbuf();
        return text.str();
    }

    void writeFile (const fs::path& path, const std::string& text)
    {
        fs::create_directories (path.parent_path());
        std::ofstream (path, std::ios::binary) << text;
    }

    // Polls every 50 ms and tests once more at the end, so zero seconds still means one test. Only
    // the pauses count towards the limit: a slow condition makes the real wait longer.
    template <typename Condition>
    bool waitFor (Condition condition, double seconds)
    {
        for (auto waited = 0.0; waited < seconds; waited += 0.05)
        {
            if (condition())
                return true;

            std::this_thread::sleep_for (50ms);
        }

        return condition();
    }

    bool onPath (const std::string& program)
    {
        std::istringstream path (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "/usr/bin:/bin");

        for (std::string dir; std::getline (path, dir, ':');)
            if (! dir.empty() && ::access ((fs::path (dir) / program).c_str(), X_OK) == 0)
                return true;

        return false;
    }

    /** posix_spawnp with argument and environment lists; output (both streams) to a file. */
    pid_t spawnWith (const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& output)
    {
        std::vector<char*> argv, envp;

        // posix_spawnp takes pointers to non-const char, hence the casts. The pointers refer to
        // the callers' strings, which must outlive the call.
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));

        for (const auto& e : env)
            envp.push_back (const_cast<char*> (e.c_str()));

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Must follow the opening of descriptor 1: standard error then shares its file and offset,
        // so the two streams do not overwrite each other.
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        pid_t pid = -1;
        const auto failed = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        return failed == 0 ? pid : -1;
    }

    /** Waits for a child to end; its exit code, or -1 if it did not end in time or was signalled. */
    int waitForChild (pid_t pid, double seconds)
    {
        int status = 0;
        // A successful waitpid reaps the child, so its status can be collected only once; waitFor
        // stops at the first success and does not ask again.
        const auto ended = waitFor ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, seconds);
        return ended && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
} // namespace

PipeWireSession::PipeWireSession()
{
    std::string pattern = (fs::temp_directory_path() / "velmora-pw-XXXXXX").string();

    // mkdtemp writes the final name into pattern itself. On failure rootDir stays empty, which
    // start() reports and processes() and stopAll() tolerate.
    if (::mkdtemp (pattern.data()) == nullptr)
        return;

    rootDir = pattern;
    // Spaces, quotes and a command substitution are in the path on purpose: a program that hands
    // it to a shell unquoted would split it or run the touch.
    homeDir = rootDir / "home of 'a user' $(touch INJECTED) \"x\"";
    runtimeDir = rootDir / "run";
    fs::create_directories (homeDir);
    fs::create_directories (runtimeDir);
    fs::permissions (runtimeDir, fs::perms::owner_all);
}

PipeWireSession::~PipeWireSession()
{
    // Processes still running could write into the folder while it is being deleted, so they are
    // ended first. The error_code keeps remove_all from throwing out of the destructor.
    stopAll();
    std::error_code ignored;
    fs::remove_all (rootDir, ignored);
}

std::vector<std::string> PipeWireSession::environment() const
{
    const auto* path = std::getenv ("PATH");
    // This list replaces the inherited environment rather than adding to it, so the variables of
    // the user's own desktop session do not reach the programs.
    return { "PATH=" + std::string (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin"),
             "HOME=" + homeDir.string(),
             "XDG_RUNTIME_DIR=" + runtimeDir.string(),
             "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtimeDir / "bus").string(),
             "LC_ALL=C" };
}

void PipeWireSession::writeConfiguration() const
{
    // The one sink (nullSinkName): a null sink that also drives the graph. It is the user's own
    // configuration here, which nothing else may change.
    writeFile (homeDir / ".config/pipewire/pipewire.conf.d/10-null-sink.conf", R"(context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "test-null-sink"
            node.description = "Test null sink"
            media.class      = Audio/Sink
            audio.position   = [ FL FR ]
            object.linger    = true
            priority.session = 1000
            priority.driver  = 1000
        }
    }
]
)");

    // No sound cards, cameras or Bluetooth: the machine's devices stay out of the session.
    writeFile (homeDir / ".config/wireplumber/main.lua.d/51-no-devices.lua",
               "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
    writeFile (homeDir / ".config/wireplumber/bluetooth.lua.d/51-no-bluetooth.lua", "bluez_monitor.enabled = false\n");
}

PipeWireSession::Start PipeWireSession::start()
{
    // Checked before anything is launched. A missing program gives cannotRun, which callers can
    // tell from failed, a session that should have come up but did not.
    for (const auto* program : { "dbus-daemon", "pipewire", "wireplumber", "pw-cat", "pw-record", "pw-metadata", "pw-cli", "pw-dump" })
    {
        if (! onPath (program))
        {
            reason = std::string (program) + " is not installed (scripts/install-deps.sh installs it)";
            return Start::cannotRun;
        }
    }

    if (rootDir.empty())
    {
        reason = "no temporary folder for the session";
        return Start::failed;
    }

    writeConfiguration();
    const auto bus = runtimeDir / "bus";
    spawn ({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus.string() }, rootDir / "dbus.log");

    if (! waitFor ([&] { return fs::exists (bus); }, 10.0))
    {
        reason = "dbus-daemon did not start: " + logTail (rootDir / "dbus.log");
        return Start::failed;
    }

    const auto pipewire = spawn ({ "pipewire" }, rootDir / "pipewire.log");

    // Remembers that the process has ended, since waitpid reports that only once. The
    // short-circuit also keeps a failed spawn's -1 away from waitpid, where it would mean any
    // child.
    auto pipewireEnded = pipewire < 0;
    const auto listeningOrEnded = [&] {
        pipewireEnded = pipewireEnded || ::waitpid (pipewire, nullptr, WNOHANG) == pipewire;
        return pipewireEnded || fs::exists (runtimeDir / "pipewire-0");
    };

    // An early exit ends the wait at once instead of using up the ten seconds, and counts as
    // failure even if the socket was already there.
    if (! waitFor (listeningOrEnded, 10.0) || pipewireEnded)
    {
        reason = "PipeWire cannot run on this machine: " + logTail (rootDir / "pipewire.log");
        return Start::cannotRun;
    }

    spawn ({ "wireplumber" }, rootDir / "wireplumber.log");
    const auto defaultSink = std::string ("{\"name\":\"") + nullSinkName + "\"}";

    // Each poll runs pw-metadata afresh, for up to 5 seconds, until its output names the null sink
    // as default.
    if (! waitFor ([&] { return run ({ "pw-metadata", "-n", "default", "0", "default.audio.sink" }, 5.0).output.find (defaultSink) != std::string::npos; }, 20.0))
    {
        reason = "WirePlumber did not make the null sink the default sink: " + logTail (rootDir / "wireplumber.log");
        return Start::failed;
    }

    return Start::running;
}

PipeWireSession::Result PipeWireSession::run (const std::vector<std::string>& args, double timeoutSeconds) const
{
    // The counter gives each run its own file, so successive outputs do not mix.
    const auto output = rootDir / ("output-" + std::to_string (++outputCount) + ".txt");
    const auto pid = spawnWith (args, environment(), output);

    if (pid < 0)
        return { -1, "could not start " + args[0] };

    auto code = waitForChild (pid, timeoutSeconds);

    // A code of -1 covers both a signalled child, already reaped, and one that ran out of time.
    // waitpid returns 0 only for a child still running, so only that one is killed and then
    // reaped.
    if (::waitpid (pid, nullptr, WNOHANG) == 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        code = -1;
    }

    auto text = readFile (output);
    fs::remove (output);
    return { code, text };
}

pid_t PipeWireSession::spawn (const std::vector<std::string>& args, const fs::path& log) const
{
    // Returns without waiting; the process runs until it ends by itself, finish() is given its
    // pid, or stopAll() finds it.
    return spawnWith (args, environment(), log);
}

void PipeWireSession::finish (pid_t pid, int signal, double timeoutSeconds) const
{
    ::kill (pid, signal);

    if (waitForChild (pid, timeoutSeconds) == -1 && ::waitpid (pid, nullptr, WNOHANG) == 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
}

std::vector<pid_t> PipeWireSession::processes() const
{
    std::vector<pid_t> found;

    if (runtimeDir.empty())
        return found;

    const auto marker = "XDG_RUNTIME_DIR=" + runtimeDir.string();
    std::error_code error;

    for (const auto& entry : fs::directory_iterator ("/proc", error))
    {
        const auto name = entry.path().filename().string();

        if (name.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        // The entries in environ are separated by NUL bytes, so each is compared whole. A process
        // that has gone or may not be read gives an empty text and is passed over.
        const auto environ = readFile (entry.path() / "environ");
        std::istringstream variables (environ);

        for (std::string variable; std::getline (variables, variable, '\0');)
            if (variable == marker)
                found.push_back ((pid_t) std::stoi (name));
    }

    return found;
}

void PipeWireSession::stopAll()
{
    // Whatever runs in the session, whoever started it: the test's own children and anything a
    // program under test left behind.
    const auto allEnded = [this] {
        // Reaps every ended child of the test program, not just the session's, so a pid from
        // spawn() may have no status left to collect afterwards.
        while (::waitpid (-1, nullptr, WNOHANG) > 0)
            continue;

        return processes().empty();
    };

    // SIGTERM gives programs up to about five seconds to close down. The list is read again before
    // SIGKILL, so that round reaches only what is left, and ends at once if nothing is.
    for (auto signal : { SIGTERM, SIGKILL })
    {
        for (auto pid : processes())
            ::kill (pid, signal);

        waitFor (allEnded, 5.0);
    }
}

std::string PipeWireSession::logTail (const fs::path& log) const
{
    const auto text = readFile (log);
    return text.size() > 1500 ? text.substr (text.size() - 1500) : text;
}

} // namespace velmora::test
