sondrel_add_gtest(NAME spectrum_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FFTTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/RedFilterTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/VisualSignalTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SpectrumReferenceTest.cpp
  LIBS analysis)
