# The panels: terminal, statistics, piano and scope, drawn off screen on the
# test X server and read back pixel by pixel.
sondrel_add_gtest(NAME panels_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TerminalTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RectangleBatchTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextBuilderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VisualSignalInterfaceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TavrinPianoTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScopeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TexelRunsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ButtonBatchTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AllocationCounter.cpp
    ${SONDREL_TEST_TOOLS}/ResidentLibraries.cpp
  LIBS ui
  FIXTURES XVFB
  ENVIRONMENT DISPLAY=${SONDREL_TEST_DISPLAY}
  LABELS xvfb)
