# FFT speed: RealFft against FFTW's single-precision real transforms, side by side in one run.
# FFTW is a benchmark-only dependency; without it the program measures RealFft alone and says so.
add_executable(velmora_fft_bench ${CMAKE_CURRENT_LIST_DIR}/FftBench.cpp)
target_link_libraries(velmora_fft_bench PRIVATE velmora_engine benchmark::benchmark)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(FFTW3F QUIET IMPORTED_TARGET fftw3f)
endif()

if(FFTW3F_FOUND)
    target_link_libraries(velmora_fft_bench PRIVATE PkgConfig::FFTW3F)
    target_compile_definitions(velmora_fft_bench PRIVATE VELMORA_BENCH_WITH_FFTW=1)
else()
    find_path(FFTW3F_INCLUDE_DIR fftw3.h)
    find_library(FFTW3F_LIBRARY fftw3f)
    if(FFTW3F_INCLUDE_DIR AND FFTW3F_LIBRARY)
        target_include_directories(velmora_fft_bench PRIVATE ${FFTW3F_INCLUDE_DIR})
        target_link_libraries(velmora_fft_bench PRIVATE ${FFTW3F_LIBRARY})
        target_compile_definitions(velmora_fft_bench PRIVATE VELMORA_BENCH_WITH_FFTW=1)
    else()
        message(STATUS "fftw3f not found: velmora_fft_bench measures RealFft without FFTW")
    endif()
endif()
