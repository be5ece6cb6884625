# veilor against the real sondrel. These tests start window managers and compositors, so they
# get a display of their own and run one at a time. Each build folder's four shared displays
# take the numbers 100 to 40099; this one lies beyond them, derived from the same build id.
math(EXPR _overlay_display "40200 + ${SONDREL_TEST_ID}")
set(SONDREL_OVERLAY_DISPLAY ":${_overlay_display}")
sondrel_xvfb_fixture(NAME XVFB_OVERLAY DISPLAY ${SONDREL_OVERLAY_DISPLAY})

sondrel_add_gtest(NAME overlay_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OverlayTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestDesktop.cpp
    ${CMAKE_SOURCE_DIR}/tests/app/PlayerProcess.cpp
  LIBS overlay core ${X11_LIBRARIES}
  FIXTURES XVFB_OVERLAY
  ENVIRONMENT DISPLAY=${SONDREL_OVERLAY_DISPLAY}
  LABELS xvfb
  RESOURCE_LOCK sondrel_overlay_display
  TIMEOUT 120)
target_compile_definitions(overlay_tests PRIVATE VEILOR="$<TARGET_FILE:veilor>")
add_dependencies(overlay_tests veilor sondrel)
