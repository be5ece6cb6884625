# The whole program, end to end. Its tests look the window up by class across the display and
# drive the one pointer and keyboard, so they get a display of their own and run one at a
# time; sound goes through ALSA's file plugin, paced where needed by the 44100 Hz JACK server.
math(EXPR _player_display "${SONDREL_TEST_DISPLAY_NUMBER} + 3")
set(SONDREL_PLAYER_DISPLAY ":${_player_display}")
sondrel_xvfb_fixture(NAME XVFB_PLAYER DISPLAY ${SONDREL_PLAYER_DISPLAY})

sondrel_add_gtest(NAME player_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PlayerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlayerProcess.cpp
    ${SONDREL_TEST_TOOLS}/X11Keys.cpp
  LIBS core ${X11_LIBRARIES}
  FIXTURES XVFB_PLAYER JACKD44100 JACKD48000
  ENVIRONMENT DISPLAY=${SONDREL_PLAYER_DISPLAY}
              SONDREL_TEST_JACK=${SONDREL_JACK_SERVER_44100}
              SONDREL_TEST_JACK_48000=${SONDREL_JACK_SERVER_48000}
  LABELS xvfb jack
  RESOURCE_LOCK sondrel_player_display ${SONDREL_JACK_SERVER_44100} ${SONDREL_JACK_SERVER_48000}
  TIMEOUT 120)
target_compile_definitions(player_tests PRIVATE XDND_DROP="$<TARGET_FILE:xdnd_drop>")
# The sanitized program can't keep real time on a busy machine: the pace after a stop is the
# plain build's to show.
if(SONDREL_SANITIZE)
  target_compile_definitions(player_tests PRIVATE SONDREL_SANITIZED_PROGRAM)
endif()
add_dependencies(player_tests sondrel xdnd_drop)
# The whole analyser end to end: the panels read back from the screen beside the sound
# captured through ALSA's file plugin and paced by the JACK server, keys held with xdotool.
# It shares the player tests' display and lock (windows are looked up across the display).
sondrel_add_gtest(NAME analyser_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AnalyserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlayerProcess.cpp
  LIBS analysis core ${X11_LIBRARIES}
  FIXTURES XVFB_PLAYER JACKD44100
  ENVIRONMENT DISPLAY=${SONDREL_PLAYER_DISPLAY}
              SONDREL_TEST_JACK=${SONDREL_JACK_SERVER_44100}
  LABELS xvfb jack
  RESOURCE_LOCK sondrel_player_display ${SONDREL_JACK_SERVER_44100}
  TIMEOUT 180)
target_compile_definitions(analyser_tests PRIVATE XDND_DROP="$<TARGET_FILE:xdnd_drop>")
# The sanitized program's precomputation is slow enough without being held to one core.
if(SONDREL_SANITIZE)
  target_compile_definitions(analyser_tests PRIVATE SONDREL_SANITIZED_PROGRAM)
endif()
add_dependencies(analyser_tests sondrel xdnd_drop)
