sondrel_add_gtest(NAME demo_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DemoSoundTest.cpp
  LIBS demosound)
