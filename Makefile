# Thin wrapper around CMake presets; every target installs missing packages first.
BUILD_DIR := build/release
SANITIZE_DIR := build/sanitize
JOBS ?= $(shell nproc)
# make fuzz-run: seconds per target, workers per target, and FUZZ_PARALLEL=1
# to run all targets at once.
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1
FUZZ_PARALLEL ?= 0

.PHONY: all build deps configure run test test-sanitize fuzz fuzz-run clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset release; fi

build: configure
	@cmake --build --preset release -j $(JOBS)

run: build
	@cd $(BUILD_DIR)/sample && exec ./xQELServer $(ARGS)

test: build
	@ctest --preset release -j $(JOBS) $(CTEST_ARGS)

# The whole suite built with the address and undefined-behaviour sanitizers.
# Reports of every program the tests start (servers, tools) land in
# sanitizer-reports; any report fails the run, as does any failed test.
test-sanitize: deps
	@if [ ! -f $(SANITIZE_DIR)/build.ninja ]; then cmake --preset sanitize; fi
	@cmake --build --preset sanitize -j $(JOBS)
	@rm -rf $(SANITIZE_DIR)/sanitizer-reports && mkdir -p $(SANITIZE_DIR)/sanitizer-reports
	@status=0; ctest --preset sanitize -j $(JOBS) $(CTEST_ARGS) || status=1; \
	  if [ -n "$$(ls -A $(SANITIZE_DIR)/sanitizer-reports)" ]; then \
	    cat $(SANITIZE_DIR)/sanitizer-reports/*; echo "test-sanitize: sanitizer reports above" >&2; status=1; \
	  fi; exit $$status

# The libFuzzer targets (clang), every library instrumented.
fuzz:
	@scripts/install-deps fuzz
	@if [ ! -f build/fuzz/build.ninja ]; then cmake --preset fuzz; fi
	@cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS on FUZZ_WORKERS workers; a finding fails
# and is kept in fuzz/regressions/ for the normal tests to replay.
fuzz-run: fuzz
	@fuzz/run.sh -t $(FUZZ_SECONDS) -j $(FUZZ_WORKERS) $(if $(filter 1,$(FUZZ_PARALLEL)),-p) $(FUZZ_TARGETS)

clean:
	@rm -rf build
