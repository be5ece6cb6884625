# The main window's layout, drawing and mouse handling, on a real window under Xvfb.
sondrel_add_gtest(NAME kvwindow_layout_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KVWindowLayoutTest.cpp
    ${SONDREL_TEST_TOOLS}/ResidentLibraries.cpp
  LIBS ui
  FIXTURES XVFB
  ENVIRONMENT DISPLAY=${SONDREL_TEST_DISPLAY}
  LABELS xvfb)
