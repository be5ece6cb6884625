sondrel_add_gtest(NAME winmm_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WinmmDriverTest.cpp
  LIBS audio)

# On the real ALSA library; the pacing test plays into the 44.1 kHz jackd
# and connects to its playback ports, the mid-play loss test stops a server of its own.
sondrel_add_gtest(NAME winmm_alsa_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WinmmDriverAlsaTest.cpp ${SONDREL_TEST_TOOLS}/JackTestClient.cpp
  LIBS audio sondrel_test_audiofiles PkgConfig::JACK
  FIXTURES JACKD44100
  ENVIRONMENT SONDREL_TEST_JACK=${SONDREL_JACK_SERVER_44100}
              SONDREL_TEST_JACK_OWN=${SONDREL_JACK_SERVER_44100}-winmm-stop
  RESOURCE_LOCK ${SONDREL_JACK_SERVER_44100} ${SONDREL_JACK_SERVER_44100}-winmm-stop
  LABELS jack)
