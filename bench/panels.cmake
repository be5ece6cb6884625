# Drawing cost of the panels under the X server's software OpenGL: needs
# DISPLAY (e.g. Xvfb :5 -screen 0 1280x1024x24, then DISPLAY=:5);
# bench/run-all.sh (`make bench`) starts such a server when there is none.
add_executable(bench_panels ${CMAKE_CURRENT_LIST_DIR}/bench_panels.cpp)
target_link_libraries(bench_panels PRIVATE ui analysis benchmark::benchmark ${CMAKE_DL_LIBS})
# Exported so the graphics library's GL calls resolve to the counting
# wrappers in the program first.
set_target_properties(bench_panels PROPERTIES ENABLE_EXPORTS ON)
