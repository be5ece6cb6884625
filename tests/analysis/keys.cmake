sondrel_add_gtest(NAME keys_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TFTavrinTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MountainTrackerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TFTavrinPrecomputerTest.cpp
  LIBS analysis audio sondrel_test_audiofiles
  TIMEOUT 300)
