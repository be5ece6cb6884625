# The pull-device layer: on a fake device list, and on real dummy-driver JACK servers.
sondrel_add_gtest(NAME asio_layer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BassAsioTest.cpp ${SONDREL_TEST_TOOLS}/JackTestClient.cpp
  LIBS platform_asio_fake PkgConfig::JACK
  FIXTURES JACKD44100
  ENVIRONMENT SONDREL_TEST_JACK=${SONDREL_JACK_SERVER_44100}
              JACK_DEFAULT_SERVER=${SONDREL_JACK_SERVER_44100}
              SONDREL_TEST_JACK_OWN=${SONDREL_JACK_SERVER_44100}-layer
  RESOURCE_LOCK ${SONDREL_JACK_SERVER_44100} ${SONDREL_JACK_SERVER_44100}-layer
  LABELS jack)
