# The program's start-up, run for real: a copy of sondrel in a folder of its own, with its own
# runtime folder (single-instance marker) and a HOME whose ALSA configuration captures sound to
# a file, on the window tests' display and lock.
sondrel_add_gtest(NAME startup_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp ${SONDREL_TEST_TOOLS}/X11Keys.cpp
  LIBS platform_window platform_process ${X11_LIBRARIES}
  FIXTURES XVFB_WINDOW
  ENVIRONMENT DISPLAY=${SONDREL_WINDOW_DISPLAY}
  LABELS xvfb
  RESOURCE_LOCK sondrel_window_display
  TIMEOUT 180)
target_compile_definitions(startup_tests PRIVATE
  SONDREL_PROGRAM="$<TARGET_FILE:sondrel>" XDND_DROP="$<TARGET_FILE:xdnd_drop>")
add_dependencies(startup_tests sondrel xdnd_drop)
if(SONDREL_SANITIZE)
  target_compile_definitions(startup_tests PRIVATE SONDREL_SANITIZED_PROGRAM)
endif()
