sondrel_add_gtest(NAME keys_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TFTavrinTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MountainTrackerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TFTavrinPrecomputerTest.cpp
  LIBS analysis audio sondrel_test_audiofiles
  TIMEOUT 300)

# The precomputation's threads under ThreadSanitizer. It can't share a
# process with AddressSanitizer, so it is built in the plain tree only, from
# the analysis sources themselves so that their accesses are watched.
if(NOT SONDREL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_executable(keys_tsan_tests
    ${CMAKE_CURRENT_LIST_DIR}/PrecomputerRaceTest.cpp
    ${CMAKE_SOURCE_DIR}/analysis/TFTavrin.cpp
    ${CMAKE_SOURCE_DIR}/analysis/TFTavrinPrecomputer.cpp
    ${CMAKE_SOURCE_DIR}/core/Signal.cpp)
  target_link_libraries(keys_tsan_tests PRIVATE audio sondrel_test_audiofiles
    GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(keys_tsan_tests PRIVATE SONDREL_TEST_TOOLS="${SONDREL_TEST_TOOLS}")
  target_compile_options(keys_tsan_tests PRIVATE -fsanitize=thread -ffp-contract=off)
  target_link_options(keys_tsan_tests PRIVATE -fsanitize=thread)
  # One test, not discovered: the runtime may refuse to start on some kernels
  # (the wrapper then skips), and discovery would fail before it could.
  add_test(NAME keys_tsan_tests COMMAND ${SONDREL_TEST_TOOLS}/tsan-run $<TARGET_FILE:keys_tsan_tests>)
  set_tests_properties(keys_tsan_tests PROPERTIES LABELS tsan TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endif()
