# A thin layer over CMake: `make` builds build/tovrix, `make run` starts it,
# `make test` builds and runs every test.
BUILD ?= build
CMAKE_FLAGS ?=
ifeq ($(WERROR),1)
CMAKE_FLAGS += -DTOVRIX_WERROR=ON
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test sanitize soak fuzz fuzz-smoke bench clean

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

run: all
	./$(BUILD)/tovrix

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite again in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B build-san -DTOVRIX_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-san -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --test-dir build-san --output-on-failure -j $(JOBS)

# A long soak: make soak KEYS=10000000 SEED=7
KEYS ?= 10000000
SEED ?= 1
soak: all
	./$(BUILD)/tests/soak --seed $(SEED) --keys $(KEYS)

# libFuzzer targets (clang): make fuzz, then run build-fuzz/fuzz_keys or build-fuzz/fuzz_program
fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTOVRIX_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_keys fuzz_program

# Bytes on the wire, start-up time and idle cost of build/tovrix.
bench: all
	./$(BUILD)/wire_bench ./$(BUILD)/tovrix

# Both fuzz targets for a few seconds each, from empty corpora: they build and run.
FUZZ_SECONDS ?= 10
fuzz-smoke: fuzz
	rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus/keys build-fuzz/corpus/program
	tests/robust/writes_nothing_outside.sh build-fuzz/fuzz_keys -max_total_time=$(FUZZ_SECONDS) \
		-artifact_prefix=build-fuzz/ build-fuzz/corpus/keys
	tests/robust/writes_nothing_outside.sh build-fuzz/fuzz_program -max_total_time=$(FUZZ_SECONDS) \
		-max_len=4096 -artifact_prefix=build-fuzz/ build-fuzz/corpus/program

clean:
	rm -rf $(BUILD) build-san build-fuzz
