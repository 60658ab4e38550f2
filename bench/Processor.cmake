# The plug-in's processBlock on awkward input: denormals against noise and silence, as a host's
# audio thread would run it.
add_executable(velmora_processor_bench ${CMAKE_CURRENT_LIST_DIR}/ProcessorBench.cpp)
velmora_use_shared_code(velmora_processor_bench)
target_link_libraries(velmora_processor_bench PRIVATE benchmark::benchmark)
