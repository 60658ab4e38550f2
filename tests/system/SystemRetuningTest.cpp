// Every application's sound retuned through PipeWire, set up as a user sets it up: in a private
// headless PipeWire session (D-Bus, PipeWire and WirePlumber, a null sink for the sound card),
// tools/system/velmora-system installs the LV2 bundle and the project's filter-chain, and a 440 Hz
// tone that pw-cat plays into the default sink is recorded from the null sink's monitor and
// measured: about 443.99 Hz while Velmora is on, 440 Hz once it is off, and after remove the
// user's configuration is as it was.
#include "PipeWireSession.h"
#include "WavFile.h"
#include "reference/ToneFrequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using velmora::test::PipeWireSession;

constexpr double retunedHz = 440.0 * 1.0090779;
constexpr double twiceRetunedHz = retunedHz * 1.0090779;

/** Every file under the home folder with its contents, but for WirePlumber's record of the
    choices made in the session (its state, not the user's configuration). */
std::map<std::string, std::string> filesUnder (const fs::path& home)
{
    std::map<std::string, std::string> files;

    for (const auto& entry : fs::recursive_directory_iterator (home))
    {
        const auto relative = fs::relative (entry.path(), home).string();

        if (relative.rfind (".local/state/wireplumber", 0) == 0)
            continue;

        std::ostringstream contents;

        if (entry.is_regular_file())
            contents << std::ifstream (entry.path(), std::ios::binary).rdbuf();

        files[relative + (entry.is_directory() ? "/" : "")] = contents.str();
    }

    return files;
}

/** The frequency of the tone in a recording: the median over half-second windows of the steady
    part, so that a cycle the loaded machine dropped cannot move it. 0 when there is no tone. */
double toneFrequency (const velmora::test::WavChannel& recording)
{
    const auto& x = recording.samples;
    const auto rate = (size_t) recording.sampleRate;
    const auto loud = [] (float v) { return std::abs (v) > 0.1f; };
    const auto first = std::find_if (x.begin(), x.end(), loud);
    const auto last = std::find_if (x.rbegin(), x.rend(), loud);

    if (rate == 0 || first == x.end())
        return 0.0;

    const auto begin = (size_t) (first - x.begin()) + rate / 2;
    const auto end = x.size() - (size_t) (last - x.rbegin()) - rate / 4;
    std::vector<double> windows;

    for (auto at = begin; at + rate / 2 <= end; at += rate / 2)
        windows.push_back (velmora::reference::measureTone (x, at, at + rate / 2, 442.0, (double) rate).frequency);

    if (windows.empty())
        return 0.0;

    std::nth_element (windows.begin(), windows.begin() + (long) windows.size() / 2, windows.end());
    return windows[windows.size() / 2];
}

class SystemRetuning : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto started = session.start();

        if (started == PipeWireSession::Start::cannotRun)
            GTEST_SKIP() << "PipeWire cannot run here, so system-wide retuning is not tested: " << session.why();

        ASSERT_EQ (started, PipeWireSession::Start::running) << session.why();
        ASSERT_TRUE (velmora::test::writeToneWav (session.root() / "tone.wav", 440.0, 0.5, 4.0, 48000));
    }

    PipeWireSession::Result command (const std::vector<std::string>& args)
    {
        std::vector<std::string> line { VELMORA_SYSTEM_COMMAND };
        line.insert (line.end(), args.begin(), args.end());
        return session.run (line);
    }

    /** Plays the tone into the default sink, as any application does, while recording the null
        sink's monitor; returns the frequency the null sink received. */
    double playAndMeasure()
    {
        const auto recording = session.root() / "recording.wav";
        const auto recorder = session.spawn ({ "pw-record", "--target", PipeWireSession::nullSinkName, "-P",
                                               "{ stream.capture.sink = true }", recording.string() },
                                             session.root() / "pw-record.log");
        std::this_thread::sleep_for (std::chrono::seconds (1));
        const auto played = session.run ({ "pw-cat", "--playback", (session.root() / "tone.wav").string() });
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        session.finish (recorder, SIGINT);
        EXPECT_EQ (played.exitCode, 0) << played.output;
        return toneFrequency (velmora::test::readFirstChannel (recording));
    }

    /** The user's chosen and the actual default sink, as PipeWire's default metadata holds them. */
    std::string defaults()
    {
        std::string lines;
        std::istringstream output (session.run ({ "pw-metadata", "-n", "default", "0" }).output);

        for (std::string line; std::getline (output, line);)
            if (line.find ("default.configured.audio.sink") != std::string::npos || line.find ("key:'default.audio.sink'") != std::string::npos)
                lines += line + "\n";

        return lines;
    }

    int velmoraSinks()
    {
        const auto nodes = session.run ({ "pw-cli", "ls", "Node" }).output;
        int count = 0;

        for (size_t at = nodes.find ("node.name = \"Velmora\""); at != std::string::npos; at = nodes.find ("node.name = \"Velmora\"", at + 1))
            ++count;

        return count;
    }

    PipeWireSession session;
};
} // namespace

// The whole round as a user goes through it: install (which turns it on), on again, off, remove.
TEST_F (SystemRetuning, InstallRetunesEveryApplicationOnceOffPassesAndRemoveLeavesNothing)
{
    // A plug-in of the user's own sits in ~/.lv2 already.
    fs::create_directories (session.home() / ".lv2/other.lv2");
    std::ofstream (session.home() / ".lv2/other.lv2/manifest.ttl") << "# someone else's plug-in\n";
    const auto filesBefore = filesUnder (session.home());
    const auto defaultsBefore = defaults();
    ASSERT_NE (defaultsBefore.find (PipeWireSession::nullSinkName), std::string::npos) << defaultsBefore;

    const auto installed = command ({ "install", "--bundle", VELMORA_LV2_BUNDLE });
    ASSERT_EQ (installed.exitCode, 0) << installed.output;
    EXPECT_NE (defaults().find ("key:'default.audio.sink' value:'{\"name\":\"Velmora\"}'"), std::string::npos) << defaults();
    EXPECT_NE (command ({ "status" }).output.find ("retuning:      on"), std::string::npos);
    EXPECT_NEAR (playAndMeasure(), retunedHz, 0.01);

    // Installed and turned on again: still one filter, so the sound is retuned once, not twice.
    ASSERT_EQ (command ({ "install", "--bundle", VELMORA_LV2_BUNDLE }).exitCode, 0);
    ASSERT_EQ (command ({ "on" }).exitCode, 0);
    EXPECT_EQ (velmoraSinks(), 1);
    const auto again = playAndMeasure();
    EXPECT_NEAR (again, retunedHz, 0.01);
    EXPECT_GT (std::abs (again - twiceRetunedHz), 1.0);

    const auto off = command ({ "off" });
    ASSERT_EQ (off.exitCode, 0) << off.output;
    EXPECT_EQ (defaults(), defaultsBefore);
    EXPECT_NE (command ({ "status" }).output.find ("retuning:      off"), std::string::npos);
    EXPECT_NEAR (playAndMeasure(), 440.0, 0.01);

    const auto removed = command ({ "remove" });
    ASSERT_EQ (removed.exitCode, 0) << removed.output;
    EXPECT_EQ (velmoraSinks(), 0);
    EXPECT_EQ (defaults(), defaultsBefore);
    EXPECT_EQ (filesUnder (session.home()), filesBefore);

    // Nothing the command started is left running, and no path was ever run as a command.
    EXPECT_EQ (session.processes().size(), 3u); // D-Bus, PipeWire, WirePlumber
    EXPECT_FALSE (fs::exists (session.root() / "INJECTED"));
    EXPECT_FALSE (fs::exists (fs::current_path() / "INJECTED"));
}

// A default sink the user had chosen is given back as it was by off and by remove.
TEST_F (SystemRetuning, TheDefaultSinkTheUserChoseComesBack)
{
    const auto chosen = std::string ("{ \"name\": \"") + PipeWireSession::nullSinkName + "\" }";
    ASSERT_EQ (session.run ({ "pw-metadata", "-n", "default", "0", "default.configured.audio.sink", chosen, "Spa:String:JSON" }).exitCode, 0);
    const auto before = defaults();
    ASSERT_NE (before.find ("default.configured.audio.sink"), std::string::npos) << before;

    ASSERT_EQ (command ({ "install", "--bundle", VELMORA_LV2_BUNDLE }).exitCode, 0);
    EXPECT_NE (defaults(), before);
    ASSERT_EQ (command ({ "off" }).exitCode, 0);
    EXPECT_EQ (defaults(), before);

    ASSERT_EQ (command ({ "on" }).exitCode, 0);
    ASSERT_EQ (command ({ "remove" }).exitCode, 0);
    EXPECT_EQ (defaults(), before);
}
