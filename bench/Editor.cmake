# The window as a user meets it: how long it takes to open, the dearest animation tick while the
# pictures are decoded for the first time, and resident memory with one and with eight windows.
add_executable(velmora_editor_bench ${CMAKE_CURRENT_LIST_DIR}/EditorBench.cpp)
velmora_use_shared_code(velmora_editor_bench)
target_link_libraries(velmora_editor_bench PRIVATE velmora_resources benchmark::benchmark)
