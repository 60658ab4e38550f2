# The plug-in clients the plug-in is built with are JUCE's own (from the system's JUCE), with a few
# changes kept as patches in cmake/patches (each patch says what it changes and why). JUCE compiles
# a client through one wrapper source per format (juce_audio_plugin_client_<FORMAT>.cpp), a source
# of the interface library juce_audio_plugin_client_<FORMAT> that the format's module links; the
# wrapper only includes the client's source, so the patched copy of that source takes its place in
# the library's sources. The client's own folder is added to the library's include paths, so that
# what the client includes relative to itself is found as before.
#
# A patch is applied when the build is configured, to a copy in the build tree, with no fuzz: a
# JUCE whose lines differ from those the patch was made against stops the configuration with a
# message instead of building a client without the change.
#
#   velmora_patch_plugin_client (FORMAT SOURCE PATCH PURPOSE)
#     FORMAT   the client library's format: VST3, LV2
#     SOURCE   the client's source below juce_audio_plugin_client, e.g. LV2/juce_LV2_Client.cpp
#     PATCH    the patch's file name in cmake/patches
#     PURPOSE  what the patch does, for the messages when it cannot be applied

function(velmora_patch_plugin_client format source patchName purpose)
    set(library juce_audio_plugin_client_${format})
    set(clientDir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(wrapper "${clientDir}/juce_audio_plugin_client_${format}.cpp")
    set(original "${clientDir}/${source}")
    set(patchFile "${PROJECT_SOURCE_DIR}/cmake/patches/${patchName}")
    string(TOLOWER "${format}" formatName)
    set(workDir "${CMAKE_BINARY_DIR}/juce-${formatName}-client")
    get_filename_component(sourceName "${source}" NAME)
    get_filename_component(sourceDir "${original}" DIRECTORY)
    set(patched "${workDir}/${sourceName}")

    get_target_property(clientSources ${library} INTERFACE_SOURCES)

    if(NOT EXISTS "${original}" OR NOT wrapper IN_LIST clientSources)
        message(FATAL_ERROR "The ${format} client of this JUCE (${JUCE_MODULES_DIR}) is not where JUCE 7.0.5 keeps it "
            "(${original}, compiled through ${wrapper}): the patch that ${purpose} cannot be applied. "
            "The ${format} build needs JUCE 7.0.5.")
    endif()

    find_program(VELMORA_PATCH_PROGRAM patch REQUIRED)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${patchFile}")

    # JUCE's sources have CRLF line endings; the patches are kept with LF ones.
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
        message(FATAL_ERROR "The patch ${patchFile} does not apply to ${original}: this JUCE's ${format} client "
            "is not the one the patch was made for (JUCE 7.0.5), so the patch that ${purpose} cannot be "
            "applied. The lines it changes must be checked by hand and the patch made anew.\n${output}")
    endif()

    # Copied only when it changed, so that configuring again does not rebuild the module.
    file(COPY_FILE "${workDir}/patched.cpp" "${patched}" ONLY_IF_DIFFERENT)

    list(FIND clientSources "${wrapper}" index)
    list(REMOVE_AT clientSources ${index})
    list(INSERT clientSources ${index} "${patched}")
    set_property(TARGET ${library} PROPERTY INTERFACE_SOURCES ${clientSources})
    set_property(TARGET ${library} APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${sourceDir}")
endfunction()
