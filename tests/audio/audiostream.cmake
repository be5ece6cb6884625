sondrel_add_gtest(NAME audiostream_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SampleConversionTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AudioStreamTest.cpp
  LIBS audio)
