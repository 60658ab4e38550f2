# The framework for the programs that host the built plug-in (the renderer, the tests that load
# the bundle, the Windows editor host): JUCE's modules compiled once into a static library of their
# own, with plug-in hosting (VST3, and LV2 on Linux), modal loops for driving the message loop from a test, and the
# audio-file codecs. The plug-in's shared code leaves all of that out; a program links either
# this library or that shared code, never both.
add_library(velmora_host_framework STATIC)

target_link_libraries(velmora_host_framework
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_gui_basics
    PUBLIC
        juce::juce_recommended_warning_flags)

target_compile_definitions(velmora_host_framework
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
    INTERFACE
        $<TARGET_PROPERTY:velmora_host_framework,COMPILE_DEFINITIONS>)

target_include_directories(velmora_host_framework
    INTERFACE
        $<TARGET_PROPERTY:velmora_host_framework,INCLUDE_DIRECTORIES>)

# Debian's JUCE decodes FLAC and Ogg Vorbis with the system's libraries. The Windows programs link
# static builds of them and of the image libraries instead.
if(WIN32)
    target_link_libraries(velmora_host_framework PUBLIC velmora_windows_codec_libraries velmora_windows_image_libraries)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(velmoraCodecs REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
    # and, like every target of Debian's JUCE, PNG and JPEG with the system's libpng and libjpeg.
    target_link_libraries(velmora_host_framework PUBLIC PkgConfig::velmoraCodecs juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    # LV2 hosting, with the LV2 libraries JUCE carries.
    target_compile_definitions(velmora_host_framework PUBLIC JUCE_PLUGINHOST_LV2=1)
endif()

# The framework serves the renderer and test programs, whose work is done in the plug-in they load:
# lightly optimised (not at all in the instrumented builds) it compiles in a fraction of the time.
# (JUCE's recommended configuration flags would put -O3 back after this, so they are not used.)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    if(VELMORA_SANITIZE OR VELMORA_BUILD_FUZZ)
        target_compile_options(velmora_host_framework PRIVATE -O0)
    else()
        target_compile_options(velmora_host_framework PRIVATE -O1)
    endif()
endif()

# Links a tool or test that hosts the plug-in against the host framework.
function(velmora_use_host_framework target)
    target_link_libraries(${target} PRIVATE velmora_host_framework)
endfunction()
