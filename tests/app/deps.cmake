# The packages each Makefile entry point installs, and a configure without the test libraries.
sondrel_add_gtest(NAME deps_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DependenciesTest.cpp
  TIMEOUT 180)
