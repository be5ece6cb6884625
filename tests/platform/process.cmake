# The single-instance marker and the executable's folder.
sondrel_add_gtest(NAME process_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp
  LIBS platform_process)
