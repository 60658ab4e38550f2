# The window as a user meets it: how long it takes to open, its animation ticks the first time
# through the frames and after, and resident memory with one and with eight windows.
add_executable(velmora_editor_bench ${CMAKE_CURRENT_LIST_DIR}/EditorBench.cpp)
velmora_use_shared_code(velmora_editor_bench)
target_link_libraries(velmora_editor_bench PRIVATE velmora_resources benchmark::benchmark)
