# The plug-in: one shared-code static library (processor, editor and the JUCE modules) and the
# VST3 wrapper built from it. The tests of the processor and the editor link the same shared code
# through velmora_use_shared_code; programs that host the built bundle use the host framework
# (HostFramework.cmake) instead.

# VST3 everywhere; on Linux also LV2, the hosts' own format there (JUCE's LV2 client). The
# instrumented builds leave LV2 out: its Turtle is written at build time by a helper that loads
# the module, which an instrumented module cannot be without its sanitizer runtime.
set(velmoraFormats VST3)
set(VELMORA_LV2_URI "https://corvane.example/plugins/velmora")

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT VELMORA_SANITIZE AND NOT VELMORA_BUILD_FUZZ)
    list(APPEND velmoraFormats LV2)
endif()

juce_add_plugin(Velmora
    PRODUCT_NAME "Velmora"
    COMPANY_NAME "Corvane"
    COMPANY_WEBSITE "https://corvane.example"
    COMPANY_EMAIL "support@corvane.example"
    BUNDLE_ID "example.corvane.velmora"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Manu
    PLUGIN_CODE Hct9
    FORMATS ${velmoraFormats}
    LV2URI ${VELMORA_LV2_URI}
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# The factory's classes state the VST3 SDK version "VST 3.8.0" whichever framework builds them, so
# that hosts read the same class information from every build (JUCE 7.0.5 carries the SDK 3.7.2,
# whose string it would state). The SDK's header takes the string from kVstVersionString only where
# the build has not set it. The interfaces the module offers are those of the SDK it is built
# with; hosts ask for each at run time.
target_compile_definitions(Velmora_VST3 PRIVATE "kVstVersionString=\"VST 3.8.0\"")

file(GLOB velmoraPluginSources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/source/processor/*.cpp
    ${PROJECT_SOURCE_DIR}/source/editor/*.cpp)
target_sources(Velmora PRIVATE ${velmoraPluginSources})
target_include_directories(Velmora PUBLIC ${PROJECT_SOURCE_DIR}/source)

# The module carries only what a plug-in needs: no plug-in hosting, no modal loops, no network,
# no VST2 identity, no audio-file codecs. Tests that link this shared code see the same classes.
target_compile_definitions(Velmora PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    # JUCE's settings check defines the LV2 URI as the plug-in's name before the generated LV2
    # defines are read, which would give hosts a path-dependent URI: the URI, given here.
    "JucePlugin_LV2URI=\"${VELMORA_LV2_URI}\"")

# Debian's JUCE decodes images with the system's libraries: the Windows module links static
# builds of them.
if(WIN32)
    target_link_libraries(Velmora PRIVATE velmora_windows_image_libraries)
endif()

target_link_libraries(Velmora
    PRIVATE
        velmora_resources
        juce::juce_audio_processors
        juce::juce_gui_basics
    PUBLIC
        velmora_engine
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# An instrumented module leaves the sanitizers' runtime to the (instrumented) program that loads
# it, against JUCE's --no-undefined for plug-in modules.
if(VELMORA_SANITIZE OR VELMORA_BUILD_FUZZ)
    target_link_options(Velmora_VST3 PRIVATE -Wl,-z,undefs)
endif()

# Links a test against the plug-in's shared code, without compiling JUCE again.
function(velmora_use_shared_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Velmora,INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE Velmora)
endfunction()

# The bundle folder, Velmora.vst3, for tests and tools that load the plug-in as a host would.
set(VELMORA_VST3_BUNDLE "$<TARGET_FILE_DIR:Velmora_VST3>/../..")

include(${PROJECT_SOURCE_DIR}/cmake/FrameworkPatches.cmake)

# JUCE's VST3 client, patched so that a single program shows hosts no program list.
velmora_patch_plugin_client(VST3 VST3/juce_VST3_Wrapper.cpp juce-7.0.5-vst3-single-program.patch
    "keeps VST3 hosts from listing the single program")

if(TARGET Velmora_LV2)
    set(VELMORA_LV2_BUNDLE "$<TARGET_FILE_DIR:Velmora_LV2>")

    # JUCE's LV2 client, patched so that ports a host leaves unconnected are never read or written.
    velmora_patch_plugin_client(LV2 LV2/juce_LV2_Client.cpp juce-7.0.5-lv2-unconnected-ports.patch
        "keeps the plug-in from reading ports a host left unconnected")
endif()
