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
  sondrel_add_gtest(NAME keys_tsan_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrecomputerRaceTest.cpp
            ${CMAKE_SOURCE_DIR}/analysis/TFTavrin.cpp
            ${CMAKE_SOURCE_DIR}/analysis/TFTavrinPrecomputer.cpp
            ${CMAKE_SOURCE_DIR}/core/Signal.cpp
    LIBS audio sondrel_test_audiofiles
    LABELS tsan
    ENVIRONMENT TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    TIMEOUT 300)
  target_compile_options(keys_tsan_tests PRIVATE -fsanitize=thread -ffp-contract=off)
  target_link_options(keys_tsan_tests PRIVATE -fsanitize=thread)
endif()
# The reference loops in the tests are plain sums too.
target_compile_options(keys_tests PRIVATE -ffp-contract=off)
