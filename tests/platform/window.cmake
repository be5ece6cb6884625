# The window layer. These tests look windows up by class and title across the whole
# display, so they get displays of their own (numbers next to the shared one) and the tests
# that start windows of class "DERuv98" there take the lock sondrel_window_display; the
# 800 x 600 screen is for a window larger than the screen.
math(EXPR _window_display "${SONDREL_TEST_DISPLAY_NUMBER} + 1")
math(EXPR _small_display "${SONDREL_TEST_DISPLAY_NUMBER} + 2")
set(SONDREL_WINDOW_DISPLAY ":${_window_display}")
set(SONDREL_SMALL_DISPLAY ":${_small_display}")
sondrel_xvfb_fixture(NAME XVFB_WINDOW DISPLAY ${SONDREL_WINDOW_DISPLAY})
sondrel_xvfb_fixture(NAME XVFB_800x600 DISPLAY ${SONDREL_SMALL_DISPLAY} SCREEN 800x600x24)

# Test tools other tests reuse: an XDND drop source acting as a file manager, and a sender of
# hand-off payloads.
add_executable(xdnd_drop ${SONDREL_TEST_TOOLS}/xdnd-drop.cpp)
target_link_libraries(xdnd_drop PRIVATE ${X11_LIBRARIES})
add_executable(handoff_send ${SONDREL_TEST_TOOLS}/handoff-send.cpp)
target_link_libraries(handoff_send PRIVATE platform_window)

sondrel_add_gtest(NAME window_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NativeWindowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageBoxTest.cpp
    ${SONDREL_TEST_TOOLS}/ResidentLibraries.cpp
  LIBS platform_window sfml-window sfml-system ${X11_LIBRARIES}
  FIXTURES XVFB_WINDOW
  ENVIRONMENT DISPLAY=${SONDREL_WINDOW_DISPLAY}
  LABELS xvfb
  RESOURCE_LOCK sondrel_window_display)
target_compile_definitions(window_tests PRIVATE
  XDND_DROP="$<TARGET_FILE:xdnd_drop>" HANDOFF_SEND="$<TARGET_FILE:handoff_send>")
add_dependencies(window_tests xdnd_drop handoff_send)
