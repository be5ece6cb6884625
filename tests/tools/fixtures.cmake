# The fixtures' own start and stop steps, on servers of the test's own: dummy-driver jackds, a
# PipeWire session, Xvfbs. One at a time: the Xvfb cases pick the first free display from
# the build folder's number on.
math(EXPR _fixture_test_display "60000 + ${SONDREL_TEST_ID} % 5000")
sondrel_add_gtest(NAME fixture_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FixturesTest.cpp
  ENVIRONMENT SONDREL_TEST_JACK_OWN=${SONDREL_JACK_SERVER_44100}-fixture
              SONDREL_FIXTURE_TEST_DISPLAY=${_fixture_test_display}
  RESOURCE_LOCK ${SONDREL_JACK_SERVER_44100}-fixture
  LABELS jack pipewire xvfb)
