add_executable(bench_keys ${CMAKE_CURRENT_LIST_DIR}/bench_keys.cpp)
target_link_libraries(bench_keys PRIVATE analysis audio benchmark::benchmark)
