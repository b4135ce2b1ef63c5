# The two commands of the README, plus benchmarks. Each installs what is missing first.
TEST_DIR    := build/test
RELEASE_DIR := build/release
FUZZ_DIR    := build/fuzz
FUZZ_SECONDS ?= 180
FUZZ_TARGETS := document_loader tiff_import kept_tiff object_parser decoded_data png_reader gif_decoder bmp_decoder \
                jpeg_header encrypted_open g4_roundtrip dicom_reader jpeg_scans picture_modules
JOBS        ?= $(shell nproc)
PREFIX      ?= /usr/local

.PHONY: run test test-cluster bench fuzz bootstrap build-release build-test build-fuzz install package translations clean

bootstrap:
	@scripts/bootstrap

build-release: bootstrap
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

build-test: bootstrap
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPICTAVO_SANITIZE=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

run: build-release
	@$(RELEASE_DIR)/app/pictavo

test: build-test
	@ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

# A manifest as a Slurm job array on a single-node cluster that the script starts and stops (not in `test`:
# it runs daemons).
test-cluster:
	@scripts/bootstrap cluster
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPICTAVO_SANITIZE=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS) --target pictavo-convert
	@scripts/test_cluster.sh $(TEST_DIR)/cli/pictavo-convert

# libFuzzer builds with clang++; each target runs FUZZ_SECONDS over a copy of its corpus (two at a time).
build-fuzz: bootstrap
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DPICTAVO_FUZZ=ON -DPICTAVO_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target pictavo_fuzz_all

fuzz: build-fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run_fuzz.sh $(FUZZ_DIR) $(FUZZ_TARGETS)

bench: build-release
	@PICTAVO_BENCH_DATA=build/bench-data $(RELEASE_DIR)/bench/pictavo-bench

# The release build under PREFIX (and DESTDIR, for packaging); asks sudo for the copy only where the
# destination is not writable, so the build folder stays the user's.
install: build-release
	@dest="$(DESTDIR)$(PREFIX)"; sudo=""; \
	if ! { mkdir -p "$$dest" 2>/dev/null && [ -w "$$dest" ]; }; then sudo="sudo"; fi; \
	$$sudo env DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR) --prefix "$(PREFIX)"

# The Debian package of the release build (never a sanitizer build): build/release/pictavo_VERSION_ARCH.deb,
# checked unpacked (lintian without errors, the programs run with their modules) before it is announced.
package: bootstrap
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTAVO_SANITIZE=OFF -DPICTAVO_FUZZ=OFF \
		-DPICTAVO_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)
	@cd $(RELEASE_DIR) && cpack -G DEB >/dev/null
	@packaging/check_package.sh $(RELEASE_DIR)/pictavo_*.deb
	@ls $(RELEASE_DIR)/pictavo_*.deb

# Refreshes translations/pictavo_*.ts from the sources after texts of the window or dialogs changed.
translations: bootstrap
	@scripts/update_translations.sh

clean:
	rm -rf build
