# The whole program on a private PipeWire session (a null sink, its monitor recorded): the push
# output through PipeWire's ALSA plugin, the pull output through PipeWire's JACK library, at
# several server cycles; the server killed mid-play; the player stopped and continued; no server
# at all. The cycle is a setting of the whole server, and the tests find the window by class, so
# they run one at a time on a display of their own.
math(EXPR _pipewire_display "50000 + ${SONDREL_TEST_ID}")
set(SONDREL_PIPEWIRE_DISPLAY ":${_pipewire_display}")
sondrel_xvfb_fixture(NAME XVFB_PIPEWIRE DISPLAY ${SONDREL_PIPEWIRE_DISPLAY})

sondrel_add_gtest(NAME pipewire_player_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PipeWireTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlayerProcess.cpp
  LIBS core
  FIXTURES XVFB_PIPEWIRE PIPEWIRE
  ENVIRONMENT DISPLAY=${SONDREL_PIPEWIRE_DISPLAY}
              SONDREL_TEST_PIPEWIRE=${SONDREL_PIPEWIRE_DIR}
  LABELS xvfb pipewire
  RESOURCE_LOCK sondrel_pipewire_session
  TIMEOUT 180)
add_dependencies(pipewire_player_tests sondrel)
# The sanitized program can't keep real time: its speed cases are the plain build's.
if(SONDREL_SANITIZE)
  target_compile_definitions(pipewire_player_tests PRIVATE SONDREL_SANITIZED_PROGRAM)
endif()
