sondrel_add_gtest(NAME core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SignalTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/VariantTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp
  LIBS core)
