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

.PHONY: all build build-sanitize build-tsan build-fuzz deps deps-build deps-check deps-bench \
        check check-normal check-unit check-realterm check-sanitize check-thread check-fuzz demo \
        install uninstall bench clean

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
	$(BUILD_ENV) cmake --build build -j $(JOBS)

# make check builds the four trees one after the other and runs each tree's tests while the
# next one builds: the tests spend most of their time waiting (for tmux, for the programs
# they start), which left the CPU idle for minutes. Two lanes (-j2 here): the builds in
# order, each with JOBS jobs, and the test runs in order, one at a time. The real-terminal
# tests come last, alone as ever: they race the program with X key events, and lose beside
# a build.
check: deps-check
	@$(MAKE) -j2 QUILLMARK_CHECK_LANES=1 check-normal check-sanitize check-thread check-fuzz \
	  check-realterm

ifdef QUILLMARK_CHECK_LANES
build-sanitize: | build
build-tsan: | build-sanitize
build-fuzz: | build-tsan
check-sanitize: | check-normal
check-thread: | check-sanitize
check-fuzz: | check-thread
check-realterm: | check-fuzz
NORMAL_TESTS := -LE realterm
# A test run's report is held in its tree's check.log and shown whole when the run ends,
# so that it does not interleave with the build beside it.
held = >$(1)/check.log 2>&1; status=$$?; cat $(1)/check.log; exit $$status
announce = @echo "$(1): running beside the next build; the report follows when it ends"
# The build beneath this make is a make of its own with its own -j: it is kept out of the
# two lanes' job server.
BUILD_ENV := MAKEFLAGS=--no-print-directory
endif

# --no-tests=error: a tree configured without GoogleTest has no tests, which is no pass.
check-normal: build
	$(call announce,tests in build)
	cd build && ctest --output-on-failure --no-tests=error -j $(TEST_JOBS) $(NORMAL_TESTS) $(call held,.)

# The real-terminal tests alone (make check runs them after the others).
check-realterm: build
	cd build && ctest --output-on-failure --no-tests=error -L realterm

# Only the in-process tests (ctest label "unit"): about a second, for the edit-build loop.
check-unit: build
	cd build && ctest --output-on-failure --no-tests=error -j $(JOBS) -L unit

# The sanitizer and ThreadSanitizer trees build as unity builds (eight sources a unit):
# about half the compiler time of one unit a file. The normal tree keeps one unit a file,
# so that it still proves each file includes what it uses.
UNITY := -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
build-sanitize:
	cmake -S . -B build-sanitize $(CMAKE_FLAGS) $(UNITY) -DQUILLMARK_SANITIZE=ON >/dev/null
	$(BUILD_ENV) cmake --build build-sanitize -j $(JOBS)

check-sanitize: build-sanitize
	$(call announce,tests in build-sanitize)
	cd build-sanitize && ctest --output-on-failure --no-tests=error -j $(TEST_JOBS) $(call held,.)

# ThreadSanitizer over the in-process and companion tests (labels unit and tools): the
# keyboard thread, the signal handlers and what they share with the program's flow. The
# build holds no end-to-end tests: they drive the same keyboard thread as the unit tests,
# for minutes more.
build-tsan:
	cmake -S . -B build-tsan $(CMAKE_FLAGS) $(UNITY) -DQUILLMARK_TSAN=ON >/dev/null
	$(BUILD_ENV) cmake --build build-tsan -j $(JOBS)

check-thread: build-tsan
	$(call announce,tests in build-tsan)
	cd build-tsan && ctest --output-on-failure --no-tests=error -j $(JOBS) -L "unit|tools" $(call held,.)

# Fuzz targets: built with clang (16: older ones lack std::source_location) in build-fuzz/,
# each run for a fixed number of executions by scripts/fuzz.
FUZZ_CXX ?= clang++-16
build-fuzz:
	cmake -S . -B build-fuzz $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DQUILLMARK_TESTS=OFF -DQUILLMARK_FUZZ=ON >/dev/null
	$(BUILD_ENV) cmake --build build-fuzz -j $(JOBS) --target fuzz_targets

check-fuzz: build-fuzz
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
