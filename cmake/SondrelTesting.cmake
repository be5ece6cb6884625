# Test helpers: GoogleTest registration, and fixtures that start and stop the
# servers some tests need (Xvfb, a dummy-driver jackd, a private PipeWire session).

# A number derived from the build folder, so that two build trees on one
# machine (plain and sanitized, or two checkouts) never share a server.
string(MD5 _sondrel_dir_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_sondrel_dir_hash}" 0 6 _sondrel_hex)
math(EXPR SONDREL_TEST_ID "0x${_sondrel_hex} % 10000" OUTPUT_FORMAT DECIMAL)
math(EXPR SONDREL_TEST_DISPLAY_NUMBER "100 + ${SONDREL_TEST_ID} * 4")
set(SONDREL_TEST_DISPLAY ":${SONDREL_TEST_DISPLAY_NUMBER}")
set(SONDREL_JACK_SERVER_44100 "sondrel${SONDREL_TEST_ID}-44100")
set(SONDREL_JACK_SERVER_48000 "sondrel${SONDREL_TEST_ID}-48000")
set(SONDREL_FIXTURE_DIR "${CMAKE_BINARY_DIR}/fixtures")
# Short and under /tmp: the session's sockets live in it, and socket paths are short.
set(SONDREL_PIPEWIRE_DIR "/tmp/sondrel-pipewire-${SONDREL_TEST_ID}")
set(SONDREL_TEST_TOOLS "${CMAKE_SOURCE_DIR}/tests/tools")

set(SONDREL_TEST_ENV "")
if(SONDREL_SANITIZE)
  list(APPEND SONDREL_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=0"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

include(GoogleTest)

# sondrel_add_gtest(NAME n SOURCES ... [LIBS ...] [FIXTURES ...] [LABELS ...]
#                   [RESOURCE_LOCK ...] [ENVIRONMENT ...] [TIMEOUT s])
# One executable; each of its tests becomes a CTest test.
function(sondrel_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;FIXTURES;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    SONDREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SONDREL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    SONDREL_TEST_TOOLS="${SONDREL_TEST_TOOLS}")
  # gtest_discover_tests loses the escaping of list-valued properties (more
  # than one ENVIRONMENT entry, fixture, label or lock), so those are set by
  # a file that ctest reads right after the discovered tests.
  set(env ${SONDREL_TEST_ENV} ${T_ENVIRONMENT})
  set(props "")
  if(env)
    string(APPEND props " ENVIRONMENT [==[${env}]==]")
  endif()
  if(T_FIXTURES)
    string(APPEND props " FIXTURES_REQUIRED [==[${T_FIXTURES}]==]")
  endif()
  if(T_LABELS)
    string(APPEND props " LABELS [==[${T_LABELS}]==]")
  endif()
  if(T_RESOURCE_LOCK)
    string(APPEND props " RESOURCE_LOCK [==[${T_RESOURCE_LOCK}]==]")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${T_NAME}." TEST_LIST ${T_NAME}_TESTS PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(props)
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake")
    file(WRITE "${file}"
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES${props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  endif()
endfunction()

# sondrel_xvfb_fixture(NAME fixture DISPLAY :N [SCREEN WxHxD])
# Tests that require the fixture get DISPLAY through ENVIRONMENT themselves.
function(sondrel_xvfb_fixture)
  cmake_parse_arguments(F "" "NAME;DISPLAY;SCREEN" "" ${ARGN})
  if(NOT F_SCREEN)
    set(F_SCREEN 1280x1024x24)
  endif()
  add_test(NAME ${F_NAME}.start COMMAND ${SONDREL_TEST_TOOLS}/xvfb-fixture start ${F_DISPLAY} ${F_SCREEN} ${SONDREL_FIXTURE_DIR})
  add_test(NAME ${F_NAME}.stop COMMAND ${SONDREL_TEST_TOOLS}/xvfb-fixture stop ${F_DISPLAY} ${F_SCREEN} ${SONDREL_FIXTURE_DIR})
  set_tests_properties(${F_NAME}.start PROPERTIES FIXTURES_SETUP ${F_NAME} TIMEOUT 90)
  set_tests_properties(${F_NAME}.stop PROPERTIES FIXTURES_CLEANUP ${F_NAME} TIMEOUT 90)
endfunction()

# sondrel_jackd_fixture(NAME fixture SERVER name RATE hz [PORTS n])
# A jackd with the dummy driver (no hardware), non-realtime.
function(sondrel_jackd_fixture)
  cmake_parse_arguments(F "" "NAME;SERVER;RATE;PORTS" "" ${ARGN})
  if(NOT F_PORTS)
    set(F_PORTS 4)
  endif()
  add_test(NAME ${F_NAME}.start COMMAND ${SONDREL_TEST_TOOLS}/jackd-fixture start ${F_SERVER} ${F_RATE} ${F_PORTS} ${SONDREL_FIXTURE_DIR})
  add_test(NAME ${F_NAME}.stop COMMAND ${SONDREL_TEST_TOOLS}/jackd-fixture stop ${F_SERVER} ${F_RATE} ${F_PORTS} ${SONDREL_FIXTURE_DIR})
  set_tests_properties(${F_NAME}.start PROPERTIES FIXTURES_SETUP ${F_NAME} TIMEOUT 90)
  set_tests_properties(${F_NAME}.stop PROPERTIES FIXTURES_CLEANUP ${F_NAME} TIMEOUT 90)
endfunction()

# sondrel_pipewire_fixture(NAME fixture DIR dir)
# A private PipeWire session (D-Bus, pipewire, wireplumber, pipewire-pulse) with a null sink
# as the default output; see tests/tools/pipewire-fixture for its layout.
function(sondrel_pipewire_fixture)
  cmake_parse_arguments(F "" "NAME;DIR" "" ${ARGN})
  add_test(NAME ${F_NAME}.start COMMAND ${SONDREL_TEST_TOOLS}/pipewire-fixture start ${F_DIR})
  add_test(NAME ${F_NAME}.stop COMMAND ${SONDREL_TEST_TOOLS}/pipewire-fixture stop ${F_DIR})
  set_tests_properties(${F_NAME}.start PROPERTIES FIXTURES_SETUP ${F_NAME} TIMEOUT 90)
  set_tests_properties(${F_NAME}.stop PROPERTIES FIXTURES_CLEANUP ${F_NAME} TIMEOUT 90)
endfunction()
