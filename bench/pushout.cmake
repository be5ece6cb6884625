add_executable(bench_pushout ${CMAKE_CURRENT_LIST_DIR}/bench_pushout.cpp)
target_link_libraries(bench_pushout PRIVATE audio benchmark::benchmark)
