add_library(sondrel_test_audiofiles STATIC ${CMAKE_SOURCE_DIR}/tests/tools/AudioFiles.cpp)

sondrel_add_gtest(NAME audio_messages_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioErrorMessagesTest.cpp
  LIBS audio)

sondrel_add_gtest(NAME decoder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BassDecoderTest.cpp
  LIBS audio sondrel_test_audiofiles
  TIMEOUT 300)

# Streams from a python server on 127.0.0.1 that each test starts itself.
sondrel_add_gtest(NAME decoder_network_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BassDecoderNetworkTest.cpp
  LIBS audio sondrel_test_audiofiles
  LABELS network
  TIMEOUT 120)

# Random files through open and read: run briefly here, longer by hand with
#   SONDREL_FUZZ_SEEDS=corpus build-san/tests/decoder_fuzz corpus
if(SONDREL_FUZZ)
  add_executable(decoder_fuzz ${CMAKE_CURRENT_LIST_DIR}/BassDecoderFuzz.cpp)
  target_compile_options(decoder_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(decoder_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(decoder_fuzz PRIVATE audio sondrel_test_audiofiles)
  set(fuzz_dir ${CMAKE_CURRENT_BINARY_DIR}/decoder_fuzz.work)
  add_test(NAME decoder_fuzz
    COMMAND ${CMAKE_COMMAND} -E env SONDREL_FUZZ_SEEDS=${fuzz_dir}/corpus ${SONDREL_TEST_ENV}
            $<TARGET_FILE:decoder_fuzz> -max_total_time=20 -timeout=10 -rss_limit_mb=2048
            -artifact_prefix=${fuzz_dir}/ ${fuzz_dir}/corpus)
  set_tests_properties(decoder_fuzz PROPERTIES TIMEOUT 120 LABELS fuzz)
  file(MAKE_DIRECTORY ${fuzz_dir}/corpus)
endif()
