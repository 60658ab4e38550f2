# The LV2 client the plug-in is built with: JUCE's own (from the system's JUCE), patched so that it
# never dereferences a port the host left unconnected (cmake/patches/juce-7.0.5-lv2-unconnected-ports.patch
# says what and why). JUCE compiles its LV2 client through juce_audio_plugin_client_LV2.cpp, one
# of the sources of the interface library juce_audio_plugin_client_LV2 that the LV2 module links;
# that source only includes LV2/juce_LV2_Client.cpp, so the patched copy of the latter takes its
# place in the library's sources. Everything else the client includes is found through the module
# include paths as before.
#
# The patch is applied when the build is configured, to a copy in the build tree, with no fuzz:
# a JUCE whose lines differ from those the patch was made against stops the configuration with a
# message instead of building a client that may crash in hosts such as PipeWire 0.3.

function(velmora_patch_lv2_client)
    set(wrapper "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
    set(original "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
    set(patchFile "${PROJECT_SOURCE_DIR}/cmake/patches/juce-7.0.5-lv2-unconnected-ports.patch")
    set(workDir "${CMAKE_BINARY_DIR}/juce-lv2-client")
    set(patched "${workDir}/juce_LV2_Client.cpp")

    get_target_property(clientSources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)

    if(NOT EXISTS "${original}" OR NOT wrapper IN_LIST clientSources)
        message(FATAL_ERROR "The LV2 client of this JUCE (${JUCE_MODULES_DIR}) is not where JUCE 7.0.5 keeps it "
            "(${original}, compiled through ${wrapper}): the patch that keeps the plug-in from reading ports "
            "a host left unconnected cannot be applied. The LV2 build needs JUCE 7.0.5.")
    endif()

    find_program(VELMORA_PATCH_PROGRAM patch REQUIRED)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${patchFile}")

    # JUCE's sources have CRLF line endings; the patch is kept with LF ones.
    file(READ "${original}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${workDir}/unpatched.cpp" "${text}")
    file(REMOVE "${workDir}/patched.cpp")

    execute_process(
        COMMAND "${VELMORA_PATCH_PROGRAM}" --batch --forward --fuzz=0 --silent --reject-file=-
                --input=${patchFile} --output=${workDir}/patched.cpp ${workDir}/unpatched.cpp
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The patch ${patchFile} does not apply to ${original}: this JUCE's LV2 client "
            "is not the one the patch was made for (JUCE 7.0.5). The lines it changes must be checked "
            "by hand and the patch made anew.\n${output}")
    endif()

    # Copied only when it changed, so that configuring again does not rebuild the module.
    file(COPY_FILE "${workDir}/patched.cpp" "${patched}" ONLY_IF_DIFFERENT)

    list(FIND clientSources "${wrapper}" index)
    list(REMOVE_AT clientSources ${index})
    list(INSERT clientSources ${index} "${patched}")
    set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES ${clientSources})
endfunction()

velmora_patch_lv2_client()
