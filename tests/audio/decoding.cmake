add_library(sondrel_test_audiofiles STATIC ${CMAKE_SOURCE_DIR}/tests/tools/AudioFiles.cpp)

sondrel_add_gtest(NAME audio_messages_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioErrorMessagesTest.cpp
  LIBS audio)

sondrel_add_gtest(NAME decoder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BassDecoderTest.cpp
  LIBS audio sondrel_test_audiofiles
  TIMEOUT 300)

# Streams from a python server on 127.0.0.1 that each test starts itself.
sondrel_add_gtest(NAME decoder_network_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BassDecoderNetworkTest.cpp
  LIBS audio sondrel_test_audiofiles
  LABELS network
  TIMEOUT 120)
