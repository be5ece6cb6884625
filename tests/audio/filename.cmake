sondrel_add_gtest(NAME filename_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileNameTextTest.cpp
  LIBS audio)
