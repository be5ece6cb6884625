add_executable(bench_decoding ${CMAKE_CURRENT_LIST_DIR}/bench_decoding.cpp)
target_link_libraries(bench_decoding PRIVATE audio benchmark::benchmark)
