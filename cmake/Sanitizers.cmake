# Instrumented builds for `make test-sanitize`, `make test-tsan` and `make fuzz`, with clang.
# The flags apply to every target of the build, the JUCE modules inside the shared code included,
# so that a report can reach into the framework's code as well as ours.
#   VELMORA_SANITIZE     the sanitizers, as for -fsanitize= ("address,undefined", "thread")
#   VELMORA_BUILD_FUZZ   also instruments everything for libFuzzer's coverage and adds the fuzz targets

set(VELMORA_SANITIZE "" CACHE STRING "Sanitizers for every target, as for -fsanitize= (empty: none)")
option(VELMORA_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(VELMORA_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VELMORA_SANITIZE needs clang (configure with CMAKE_CXX_COMPILER=clang++-14)")
    endif()

    # Every finding stops the program, so a test cannot pass over one.
    add_compile_options(-fsanitize=${VELMORA_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${VELMORA_SANITIZE})
endif()

if(VELMORA_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VELMORA_BUILD_FUZZ needs clang with libFuzzer (libclang-rt-14-dev)")
    endif()

    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
