# Entry points: `make run` builds sondrel and plays the demo; `make test`
# builds and runs every test, plainly and under ASan/UBSan. Each installs the
# Debian packages it needs (scripts/deps): `make run` only those for building
# and running, `make test` and `make bench` the rest.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
BUILD_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONDREL_WERROR=ON

.PHONY: deps build run test check sanitize bench clean

deps:
	scripts/install-deps

# Everything: the program, the tests and the benchmarks.
build:
	scripts/install-deps build test
	cmake -S . -B build $(BUILD_FLAGS) -DBUILD_TESTING=ON -DSONDREL_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# Only the programs and the demo; a build folder made here leaves out the
# tests and benchmarks, one made by `make check` keeps them.
run:
	scripts/install-deps build
	cmake -S . -B build $(BUILD_FLAGS) $(if $(wildcard build/CMakeCache.txt),,-DBUILD_TESTING=OFF -DSONDREL_BENCH=OFF) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target sondrel demo veilor
	build/app/sondrel "$(CURDIR)/build/app/demo.wav"

# Plain build and tests.
check: build
	ctest --test-dir build --output-on-failure -j $(JOBS) --timeout 300

# clang with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets.
sanitize:
	scripts/install-deps build test
	CC=clang CXX=clang++ cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DSONDREL_SANITIZE=ON -DSONDREL_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build build-san -j $(JOBS)
	ctest --test-dir build-san --output-on-failure -j $(JOBS) --timeout 600

test: check sanitize

bench:
	scripts/install-deps build bench
	cmake -S . -B build $(BUILD_FLAGS) -DSONDREL_BENCH=ON $(if $(wildcard build/CMakeCache.txt),,-DBUILD_TESTING=OFF) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	@bench/run-all.sh build

clean:
	rm -rf build build-san
