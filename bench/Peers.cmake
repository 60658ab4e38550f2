# The engine against the pitch shifters users would otherwise pick (Rubber Band's faster and finer
# engines, SoundTouch), on the same material in one run: CPU time, pitch error on steady sines and
# spectral distance to the exactly retuned material. The peers are benchmark-only dependencies;
# without them the program measures the engine alone and says which peer is missing.
# The material, the processors and the measures are in peers/, the tables and main in PeerBench.cpp.
add_executable(velmora_peer_bench
    ${CMAKE_CURRENT_LIST_DIR}/PeerBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peers/PeerConvergence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peers/PeerMeasures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peers/PeerProcessors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peers/PeerSignals.cpp)
target_link_libraries(velmora_peer_bench PRIVATE velmora_engine velmora_dsp_reference benchmark::benchmark)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(RUBBERBAND QUIET IMPORTED_TARGET rubberband>=3.0)
    pkg_check_modules(SOUNDTOUCH QUIET IMPORTED_TARGET soundtouch)
endif()

if(RUBBERBAND_FOUND)
    target_link_libraries(velmora_peer_bench PRIVATE PkgConfig::RUBBERBAND)
    target_compile_definitions(velmora_peer_bench PRIVATE VELMORA_BENCH_WITH_RUBBERBAND=1)
else()
    message(STATUS "rubberband >= 3 not found: velmora_peer_bench runs without Rubber Band")
endif()

if(SOUNDTOUCH_FOUND)
    target_link_libraries(velmora_peer_bench PRIVATE PkgConfig::SOUNDTOUCH)
    target_compile_definitions(velmora_peer_bench PRIVATE VELMORA_BENCH_WITH_SOUNDTOUCH=1)
else()
    message(STATUS "soundtouch not found: velmora_peer_bench runs without SoundTouch")
endif()
