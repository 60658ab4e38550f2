# Windows (MinGW-w64) builds: the system libraries that Debian's JUCE uses instead of bundled
# copies, and the renderer's codecs, linked statically. zlib is MinGW's own (libz-mingw-w64-dev);
# the others are the builds of scripts/build-windows-deps.sh under VELMORA_WINDOWS_DEPS.
set(VELMORA_WINDOWS_DEPS "" CACHE PATH "Prefix of the static Windows builds of scripts/build-windows-deps.sh")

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

# The codecs and tags of the renderer and of the framework's FLAC and Ogg Vorbis formats, in the
# order a static link needs (users before what they use), with the Windows system libraries
# FFmpeg's utilities call (bcrypt for random numbers).
set(velmoraWindowsCodecs avformat avcodec swresample avutil opus tag mpg123 mp3lame FLAC vorbisfile vorbisenc vorbis ogg)
set(velmoraWindowsCodecLibraries "")

foreach(name IN LISTS velmoraWindowsCodecs)
    set(library ${VELMORA_WINDOWS_DEPS}/lib/lib${name}.a)

    if(NOT EXISTS ${library})
        message(FATAL_ERROR "${library} is missing: build the Windows libraries with scripts/build-windows-deps.sh")
    endif()

    list(APPEND velmoraWindowsCodecLibraries ${library})
endforeach()

add_library(velmora_windows_codec_libraries INTERFACE)
target_include_directories(velmora_windows_codec_libraries INTERFACE ${VELMORA_WINDOWS_DEPS}/include)
# The static libraries' headers would otherwise declare their functions as imported from DLLs.
target_compile_definitions(velmora_windows_codec_libraries INTERFACE FLAC__NO_DLL TAGLIB_STATIC)
target_link_libraries(velmora_windows_codec_libraries INTERFACE ${velmoraWindowsCodecLibraries} ${VELMORA_MINGW_STATIC_ZLIB} bcrypt)
