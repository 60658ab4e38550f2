# Every compilation goes through ccache when it is installed (VELMORA_CCACHE turns it off). The
# cache lives in ccache's own folder outside the build tree, so fresh clones, the Windows cross
# build and the instrumented builds all reuse what was compiled before. Absolute paths inside the
# source tree (which holds the build trees) are rewritten relative to the compiler's working
# folder, and the working folder is left out of the hash even where there is debug information,
# so that a clone in another folder hits the same entries.
option(VELMORA_CCACHE "Compile through ccache when it is installed" ON)
find_program(VELMORA_CCACHE_PROGRAM ccache)

if(VELMORA_CCACHE AND VELMORA_CCACHE_PROGRAM)
    set(velmoraCompilerLauncher
        ${CMAKE_COMMAND} -E env
        CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
        CCACHE_NOHASHDIR=1
        ${VELMORA_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${velmoraCompilerLauncher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${velmoraCompilerLauncher})
    message(STATUS "Compiling through ${VELMORA_CCACHE_PROGRAM}")
endif()
