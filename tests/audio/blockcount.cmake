sondrel_add_gtest(NAME block_count_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BlockCountTest.cpp
  LIBS audio sondrel_test_audiofiles
  TIMEOUT 300)
