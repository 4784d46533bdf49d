# Thin wrapper around CMake presets; every target installs missing packages first.
BUILD_DIR := build/release
JOBS ?= $(shell nproc)

.PHONY: all build deps configure run test fuzz clean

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

fuzz: deps
	@cmake --preset fuzz && cmake --build --preset fuzz -j $(JOBS)
	@fuzz/run.sh

clean:
	@rm -rf build
