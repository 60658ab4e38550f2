# A library run as a listener starts one: files per minute with one worker and with two.
add_executable(velmora_library_bench ${CMAKE_CURRENT_LIST_DIR}/LibraryBench.cpp)
velmora_use_host_framework(velmora_library_bench)
target_link_libraries(velmora_library_bench PRIVATE benchmark::benchmark)
# Running programs and writing audio as the renderer's tests do.
target_include_directories(velmora_library_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(velmora_library_bench velmora-render)
target_compile_definitions(velmora_library_bench PRIVATE VELMORA_RENDER_PROGRAM="$<TARGET_FILE:velmora-render>")
