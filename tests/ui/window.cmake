# The main window's native side. It runs on the window tests' own displays (and lock), since
# hand-offs look windows of class "DERuv98" up across the whole display.
sondrel_add_gtest(NAME kvwindow_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KVWindowTest.cpp
    ${SONDREL_TEST_TOOLS}/ResidentLibraries.cpp
  LIBS ui ${X11_LIBRARIES}
  FIXTURES XVFB_WINDOW XVFB_800x600
  ENVIRONMENT DISPLAY=${SONDREL_WINDOW_DISPLAY} SONDREL_SMALL_DISPLAY=${SONDREL_SMALL_DISPLAY}
  LABELS xvfb
  RESOURCE_LOCK sondrel_window_display)
target_compile_definitions(kvwindow_tests PRIVATE XDND_DROP="$<TARGET_FILE:xdnd_drop>")
add_dependencies(kvwindow_tests xdnd_drop)
