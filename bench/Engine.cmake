# Engine cost: real-time multiple of stereo processing, and the cost of the host block that carries
# an interval's whole work, for several host block sizes.
add_executable(velmora_engine_bench ${CMAKE_CURRENT_LIST_DIR}/EngineBench.cpp)
target_link_libraries(velmora_engine_bench PRIVATE velmora_engine benchmark::benchmark)
