# Panel base, scroll bars, buttons and the interface font. Text and drawing
# need a GL context, so these run on the test X server.
sondrel_add_gtest(NAME widgets_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GlobalFontTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ButtonTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScrollBarTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InterfaceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanelDrawingTest.cpp
    ${SONDREL_TEST_TOOLS}/ResidentLibraries.cpp
  LIBS ui
  FIXTURES XVFB
  ENVIRONMENT DISPLAY=${SONDREL_TEST_DISPLAY}
  LABELS xvfb)
