# Entry points: `make run` builds sondrel and plays the demo; `make test`
# builds and runs every test, plainly and under ASan/UBSan.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build run test check sanitize bench clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONDREL_WERROR=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

run: build
	build/app/sondrel "$(CURDIR)/build/app/demo.wav"

# Plain build and tests.
check: build
	ctest --test-dir build --output-on-failure -j $(JOBS) --timeout 300

# clang with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets.
sanitize: deps
	CC=clang CXX=clang++ cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DSONDREL_SANITIZE=ON -DSONDREL_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build build-san -j $(JOBS)
	ctest --test-dir build-san --output-on-failure -j $(JOBS) --timeout 600

test: check sanitize

bench: build
	@for b in build/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-san
