# The two commands of the README, plus benchmarks. Each installs what is missing first.
TEST_DIR    := build/test
RELEASE_DIR := build/release
JOBS        ?= $(shell nproc)

.PHONY: run test bench bootstrap build-release build-test clean

bootstrap:
	@scripts/bootstrap

build-release: bootstrap
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

build-test: bootstrap
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPICTAVO_SANITIZE=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

# Until the window exists, the program is the command-line tool.
run: build-release
	@$(RELEASE_DIR)/tools/pictavo-pdf --help

test: build-test
	@ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

bench: build-release
	@$(RELEASE_DIR)/bench/pictavo-bench

clean:
	rm -rf build
