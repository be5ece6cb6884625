# The ASIO output: its callback and set-up on a fake device list, and on dummy-driver JACK
# servers at 44100 and 48000 Hz (plus servers of its own for the kill and no-server cases).
sondrel_add_gtest(NAME asio_driver_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BassAsioDriverTest.cpp ${SONDREL_TEST_TOOLS}/JackTestClient.cpp
  LIBS audio platform_asio_fake PkgConfig::JACK
  FIXTURES JACKD44100 JACKD48000
  ENVIRONMENT SONDREL_TEST_JACK=${SONDREL_JACK_SERVER_44100}
              SONDREL_TEST_JACK_48000=${SONDREL_JACK_SERVER_48000}
              SONDREL_TEST_JACK_OWN=${SONDREL_JACK_SERVER_44100}-driver
  RESOURCE_LOCK ${SONDREL_JACK_SERVER_44100} ${SONDREL_JACK_SERVER_48000}
                ${SONDREL_JACK_SERVER_44100}-driver
  LABELS jack)
