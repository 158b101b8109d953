# The project's commands: make (build), make check, make demo, make install, make uninstall,
# make bench.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# The end-to-end tests spend most of their time waiting (for tmux, for the programs they
# run), so twice as many as there are jobs run side by side; the ThreadSanitizer tests are
# busy computing and keep to JOBS.
TEST_JOBS ?= $(shell echo $$((2 * $(JOBS))))
BUILD_TYPE ?= RelWithDebInfo
WERROR := $(if $(CI),ON,OFF)
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILLMARK_WERROR=$(WERROR)
# No "Entering directory" lines from the build tool that cmake runs beneath this make.
MAKEFLAGS += --no-print-directory

.PHONY: all build deps deps-build deps-check deps-bench check check-normal check-unit check-sanitize \
        check-thread check-fuzz demo install uninstall bench clean

all: build

# What each target needs from the host (scripts/install-deps names and installs it).
deps-build:
	@scripts/install-deps build
deps-check:
	@scripts/install-deps check
deps-bench:
	@scripts/install-deps bench
deps:
	@scripts/install-deps all

build:
	cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

check: deps-check check-normal check-sanitize check-thread check-fuzz

# --no-tests=error: a tree configured without GoogleTest has no tests, which is no pass.
check-normal: build
	cd build && ctest --output-on-failure --no-tests=error -j $(TEST_JOBS)

# Only the in-process tests (ctest label "unit"): about a second, for the edit-build loop.
check-unit: build
	cd build && ctest --output-on-failure --no-tests=error -j $(JOBS) -L unit

check-sanitize:
	cmake -S . -B build-sanitize $(CMAKE_FLAGS) -DQUILLMARK_SANITIZE=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure --no-tests=error -j $(TEST_JOBS)

# ThreadSanitizer over the in-process and companion tests (labels unit and tools): the
# keyboard thread, the signal handlers and what they share with the program's flow. The
# build holds no end-to-end tests: they drive the same keyboard thread as the unit tests,
# for minutes more.
check-thread:
	cmake -S . -B build-tsan $(CMAKE_FLAGS) -DQUILLMARK_TSAN=ON >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure --no-tests=error -j $(JOBS) -L "unit|tools"

# Fuzz targets: built with clang (16: older ones lack std::source_location) in build-fuzz/,
# each run for a fixed number of executions by scripts/fuzz.
FUZZ_CXX ?= clang++-16
check-fuzz:
	cmake -S . -B build-fuzz $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DQUILLMARK_TESTS=OFF -DQUILLMARK_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	scripts/fuzz build-fuzz

demo: deps-build build
	@scripts/demo

# The program, its companions, the manual page and the docs; build/install_manifest.txt
# lists what was put where, and uninstall removes exactly that.
install: build
	cmake --install build --prefix $(PREFIX)

uninstall:
	@scripts/uninstall build/install_manifest.txt

bench: deps-bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_TESTS=OFF -DQUILLMARK_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	@scripts/bench

clean:
	rm -rf build build-sanitize build-tsan build-bench build-fuzz
