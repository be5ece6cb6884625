sondrel_add_gtest(NAME decoding_layer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BassTest.cpp
  LIBS platform_decoding sondrel_test_audiofiles)
