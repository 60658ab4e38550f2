// The Windows module as the Windows loader and a VST3 host see it: the export table read from the
// file's bytes, the DLLs it needs, and its entry points called from a Windows program under Wine.
#include "PeImage.h"
#include "WindowsBuild.h"
#include "WineProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
namespace build = velmora::test::windowsBuild;
using velmora::test::PeImage;

/** Whether Windows itself (here: Wine's system folder of the test prefix) has a DLL. */
bool isSystemDll (const std::string& name)
{
    const auto system32 = velmora::test::wine::prefix().getChildFile ("drive_c/windows/system32");

    for (const auto& file : system32.findChildFiles (juce::File::findFiles, false, "*.dll"))
        if (file.getFileName().equalsIgnoreCase (juce::String (name)))
            return true;

    return false;
}
}

TEST (WindowsModule, ExportsExactlyTheThreeVst3EntryPoints)
{
    const auto image = PeImage::read (build::module().getFullPathName().toStdString());
    ASSERT_EQ (image.error, "") << build::module().getFullPathName();

    EXPECT_EQ (image.machine, 0x8664) << "x86-64";
    EXPECT_TRUE (image.is64Bit);
    EXPECT_TRUE (image.isDll);
    EXPECT_EQ (image.exports, (std::vector<std::string> { "ExitDll", "GetPluginFactory", "InitDll" }));
}

// Statically linked: the module and the programs import only Windows' own DLLs, none of the MinGW
// runtime (libstdc++, libgcc, winpthread) nor zlib, libpng or libjpeg.
TEST (WindowsModule, NeedsNoDllBesideWindowsOwn)
{
    // Wine's system folder exists once the prefix has been made by a first program.
    ASSERT_TRUE (velmora::test::wine::run (build::moduleCheck(), {}).finished);

    for (const auto& binary : { build::module(), build::render(), build::moduleCheck(), build::editorHost() })
    {
        const auto image = PeImage::read (binary.getFullPathName().toStdString());
        ASSERT_EQ (image.error, "") << binary.getFullPathName();
        EXPECT_FALSE (image.imports.empty()) << binary.getFileName();

        for (const auto& dll : image.imports)
        {
            EXPECT_TRUE (isSystemDll (dll)) << binary.getFileName() << " imports " << dll;
            EXPECT_FALSE (juce::String (dll).startsWithIgnoreCase ("lib")) << binary.getFileName() << " imports " << dll;
        }
    }
}

// A Windows program loads the module with LoadLibrary and calls InitDll and ExitDll, nested and in
// turn, three rounds: every call answers true.
TEST (WindowsModule, InitDllAndExitDllAnswerTrueEveryTime)
{
    const auto r = velmora::test::wine::run (build::moduleCheck(), { velmora::test::wine::windowsPath (build::module()) });
    ASSERT_TRUE (r.finished) << r.output;
    ASSERT_EQ (r.exitCode, 0) << r.output;

    juce::StringArray lines;
    lines.addLines (r.output.trim());
    lines.removeEmptyStrings();

    juce::StringArray expected;

    for (int round = 0; round < 3; ++round)
        expected.addArray ({ "InitDll true", "InitDll true", "ExitDll true", "ExitDll true" });

    expected.add ("unloaded");

    for (auto& line : lines)
        line = line.trim();

    EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}
