sondrel_add_gtest(NAME waveout_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaveOutTest.cpp
  LIBS platform_waveout)
