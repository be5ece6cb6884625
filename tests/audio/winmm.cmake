sondrel_add_gtest(NAME winmm_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WinmmDriverTest.cpp
  LIBS audio)

# On the real ALSA library; the pacing test plays into the 44.1 kHz jackd
# and connects to its playback ports.
sondrel_add_gtest(NAME winmm_alsa_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WinmmDriverAlsaTest.cpp
  LIBS audio
  FIXTURES JACKD44100
  ENVIRONMENT SONDREL_TEST_JACK=${SONDREL_JACK_SERVER_44100}
  RESOURCE_LOCK ${SONDREL_JACK_SERVER_44100}
  LABELS jack)
