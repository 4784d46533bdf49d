# Thin wrapper around CMake presets; every target installs missing packages first.
BUILD_DIR := build/release
SANITIZE_DIR := build/sanitize
JOBS ?= $(shell nproc)
# Tests mostly wait on servers, browsers and child programs: run more of them
# than there are cores.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 3 / 2 )))
# Programs under the sanitizers start and run several times slower: one a core.
SANITIZE_TEST_JOBS ?= $(JOBS)
PHASE := scripts/phase
# make fuzz-run: seconds per target, workers per target, and FUZZ_PARALLEL=1
# to run all targets at once.
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1
FUZZ_PARALLEL ?= 0
# The tests CI runs under the sanitizers: the parsers of outside input, the
# HTTP path, the kernel and the basket store. make test-sanitize runs them all.
SANITIZE_CI_PROGRAMS := framework_tests server_http_tests server_frontends_tests kernel_tests shop_tests \
  catalog_tests search_tests
SANITIZE_CI_LABELS := ^($(subst $(eval) ,|,$(strip $(SANITIZE_CI_PROGRAMS)))|fuzz)$$

.PHONY: all build deps configure run test test-sanitize test-sanitize-ci sanitize-configure sanitize-ci-build clang-check check fuzz fuzz-run clean

all: build

deps:
	@$(PHASE) deps scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset release; fi

build: configure
	@$(PHASE) "build release" cmake --build --preset release -j $(JOBS)

run: build
	@cd $(BUILD_DIR)/sample && exec ./xQELServer $(ARGS)

# A test tests/TestCosts.txt has no time for is named, and started first.
test: build
	@scripts/test-costs --check $(BUILD_DIR)
	@$(PHASE) "tests release" ctest --preset release -j $(TEST_JOBS) $(CTEST_ARGS)

# The sanitizer build is clang's: it makes it in half GCC's time, and so CI
# compiles most units with both compilers.
sanitize-configure:
	@$(PHASE) deps scripts/install-deps clang
	@if [ ! -f $(SANITIZE_DIR)/build.ninja ]; then cmake --preset sanitize; fi

# The whole suite built with the address and undefined-behaviour sanitizers.
# Reports of every program the tests start (servers, tools) land in
# sanitizer-reports; any report fails the run, as does any failed test.
test-sanitize: sanitize-configure
	@$(PHASE) "build sanitize" cmake --build --preset sanitize -j $(JOBS)
	@$(PHASE) "tests sanitize" scripts/sanitize-ctest $(SANITIZE_DIR) -j $(SANITIZE_TEST_JOBS) $(CTEST_ARGS)

# CI's share of the sanitizer suite, with only the programs it needs built.
SANITIZE_CI_TARGETS := $(SANITIZE_CI_PROGRAMS) fuzz_regressions sample_installation
sanitize-ci-build: sanitize-configure
	@$(PHASE) "build sanitize (ci share)" cmake --build --preset sanitize -j $(JOBS) --target $(SANITIZE_CI_TARGETS)

test-sanitize-ci: sanitize-ci-build
	@$(PHASE) "tests sanitize (ci share)" scripts/sanitize-ctest $(SANITIZE_DIR) -j $(SANITIZE_TEST_JOBS) -L '$(SANITIZE_CI_LABELS)' $(CTEST_ARGS)

# Every unit of the build checked by clang too (parsed, templates instantiated,
# every warning an error; no code is made, nothing linked or run), so code only
# GCC takes is caught before the fuzz build meets it. CLANG_CHECK_LEAVE names
# targets of the sanitizer build whose units clang compiles there anyway.
CLANG_CHECK_DIR := build/clang-check
CLANG_CHECK_LEAVE ?=
clang-check:
	@$(PHASE) deps scripts/install-deps clang
	@if [ ! -f $(CLANG_CHECK_DIR)/build.ninja ]; then cmake --preset clang-check; fi
	@$(PHASE) "build clang-check" scripts/clang-check-units $(CLANG_CHECK_DIR) $(JOBS) $(SANITIZE_DIR) $(CLANG_CHECK_LEAVE)

# What CI runs: the release suite, then the sanitizers' share. The clang
# check of the units the sanitizer build does not compile runs beside both at
# the lowest priority, on the processor time the suites leave (the release
# suite waits on servers, browsers and clocks much of its time); it needs
# nothing they make. The sanitizer build runs after the release suite, not
# beside it: beside it, it slowed the suite by more than it gained. Packages
# are installed first, not beside the tests. The check's output follows; the
# run fails when any step does.
check: build sanitize-configure
	@nice -n 19 $(MAKE) --no-print-directory clang-check CLANG_CHECK_LEAVE='$(SANITIZE_CI_TARGETS)' >build/clang-check.log 2>&1 & clang=$$!; \
	  status=0; $(MAKE) --no-print-directory test || status=$$?; \
	  $(MAKE) --no-print-directory test-sanitize-ci || status=$$?; \
	  wait $$clang || { [ $$status -ne 0 ] || status=1; }; \
	  cat build/clang-check.log; exit $$status

# The libFuzzer targets (clang), every library instrumented.
fuzz:
	@scripts/install-deps clang
	@if [ ! -f build/fuzz/build.ninja ]; then cmake --preset fuzz; fi
	@cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS on FUZZ_WORKERS workers; a finding fails
# and is kept in fuzz/regressions/ for the normal tests to replay.
fuzz-run: fuzz
	@fuzz/run.sh -t $(FUZZ_SECONDS) -j $(FUZZ_WORKERS) $(if $(filter 1,$(FUZZ_PARALLEL)),-p) $(FUZZ_TARGETS)

clean:
	@rm -rf build
