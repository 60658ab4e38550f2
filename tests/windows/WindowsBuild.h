#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

/** Where the checks find the Windows build (made by `make windows`) and the native one. */
namespace velmora::test::windowsBuild
{

inline juce::File folder() { return juce::File (VELMORA_WINDOWS_BUILD_DIR); }
inline juce::File bundle() { return folder().getChildFile ("Velmora_artefacts/Release/VST3/Velmora.vst3"); }
inline juce::File module() { return bundle().getChildFile ("Contents/x86_64-win/Velmora.vst3"); }
inline juce::File render() { return folder().getChildFile ("tools/velmora-render.exe"); }
inline juce::File moduleCheck() { return folder().getChildFile ("tests/windows/programs/velmora-module-check.exe"); }
inline juce::File editorHost() { return folder().getChildFile ("tests/windows/programs/velmora-editor-host.exe"); }

inline juce::File nativeRender() { return juce::File (VELMORA_NATIVE_RENDER); }
/** The native bundle, named as the module's folder followed by "../..". */
inline juce::File nativeBundle()
{
    auto path = std::filesystem::path (VELMORA_NATIVE_BUNDLE).lexically_normal().string();

    while (path.size() > 1 && path.back() == '/')
        path.pop_back();

    return juce::File (path);
}

} // namespace velmora::test::windowsBuild
