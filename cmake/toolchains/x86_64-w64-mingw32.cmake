# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers.
#
# The posix-threads variant is used: GCC 12's win32-threads variant has no std::thread or
# std::mutex, which JUCE needs. The C and C++ runtimes and winpthreads are linked statically
# (-static also makes the linker take libz.a rather than the import library of zlib1.dll), so the
# programs and the plug-in module need no MinGW DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(velmoraMingwTriple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${velmoraMingwTriple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${velmoraMingwTriple}-g++-posix)
set(CMAKE_RC_COMPILER ${velmoraMingwTriple}-windres)
set(CMAKE_AR ${velmoraMingwTriple}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${velmoraMingwTriple}-gcc-ranlib-posix CACHE FILEPATH "Archive indexer")

# Libraries and headers come from the MinGW tree and from the folders the build adds to
# CMAKE_PREFIX_PATH / CMAKE_FIND_ROOT_PATH (the Windows builds of libpng and libjpeg in the build
# tree); programs run during the build are the build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${velmoraMingwTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# JUCE is Debian's package of the build machine: its CMake package and module sources serve any
# target, and its juceaide is a build-machine program that runs during the build.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "Debian's JUCE CMake package")
