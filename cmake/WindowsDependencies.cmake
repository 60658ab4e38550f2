# Windows (MinGW-w64) builds: the system libraries that Debian's JUCE uses instead of bundled
# copies, linked statically. zlib is MinGW's own (libz-mingw-w64-dev); libpng and libjpeg are the
# builds of scripts/build-windows-deps.sh under VELMORA_WINDOWS_DEPS.
set(VELMORA_WINDOWS_DEPS "" CACHE PATH "Prefix of the static Windows builds of libpng and libjpeg")

# MinGW offers zlib both as libz.a and as the import library of zlib1.dll: name the static one.
find_library(VELMORA_MINGW_STATIC_ZLIB NAMES libz.a REQUIRED)

set(velmoraWindowsLibraries
    ${VELMORA_WINDOWS_DEPS}/lib/libpng16.a
    ${VELMORA_WINDOWS_DEPS}/lib/libjpeg.a
    ${VELMORA_MINGW_STATIC_ZLIB})

foreach(library IN LISTS velmoraWindowsLibraries)
    if(NOT EXISTS ${library})
        message(FATAL_ERROR "${library} is missing: build the Windows libraries with "
                            "scripts/build-windows-deps.sh and set VELMORA_WINDOWS_DEPS to their prefix")
    endif()
endforeach()

add_library(velmora_windows_image_libraries INTERFACE)
target_include_directories(velmora_windows_image_libraries INTERFACE ${VELMORA_WINDOWS_DEPS}/include)
target_link_libraries(velmora_windows_image_libraries INTERFACE ${velmoraWindowsLibraries})
