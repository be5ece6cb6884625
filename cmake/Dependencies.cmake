# Every external library, found once so that each subsystem only links targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SFML 2.5 COMPONENTS graphics window system REQUIRED)
find_package(X11 REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS GLX)
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
# GoogleTest only for the tests (see the root CMakeLists.txt), the benchmark
# library only for the benchmarks, which are left out without it.
find_package(benchmark QUIET)
