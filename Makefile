# A thin layer over CMake. `make run` builds build/tovrix alone and starts it; `make test`
# builds everything and runs every test; `make install` installs the program. Each goal
# that builds first installs the Debian packages it needs that are missing (tools/deps.sh).
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Options given on the command line reach an existing build folder too: make WERROR=1
# turns warnings into errors there, make WERROR=0 back; left out, the folder keeps its own.
OPTIONS := $(CMAKE_FLAGS)
ifneq ($(filter $(WERROR),1 ON on yes true),)
OPTIONS += -DTOVRIX_WERROR=ON
else ifneq ($(filter $(WERROR),0 OFF off no false),)
OPTIONS += -DTOVRIX_WERROR=OFF
else ifneq ($(WERROR),)
$(error WERROR=$(WERROR): say WERROR=1 or WERROR=0)
endif
configure = cmake -S . -B $(1) $(OPTIONS) $(2)

.PHONY: all program run test install uninstall package sanitize soak fuzz fuzz-smoke bench \
	lint clean needs-run needs-test needs-package

# The program and, where the folder has them turned on, the tests.
all:
	$(call configure,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)

# The program alone: it needs no GoogleTest, also in a folder where the tests are on.
program: needs-run
	$(call configure,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS) --target tovrix

run: program
	$(BUILD)/tovrix

# The Debian packages a goal needs, installed where they are missing.
needs-run needs-test needs-package:
	@tools/deps.sh $(@:needs-%=%)

# The last line says which tests a missing tool left out, whether the others passed or not.
test: needs-test
	$(call configure,$(BUILD),-DBUILD_TESTING=ON)
	cmake --build $(BUILD) -j $(JOBS)
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS); status=$$?; \
		cat $(BUILD)/left_out.txt 2> /dev/null; exit $$status

# make install PREFIX=/usr/local, DESTDIR=/scratch for a staged install; make uninstall,
# with the same PREFIX and DESTDIR, removes those files again. Both reach the commands
# through the environment, so that no character in them can change a command.
export PREFIX DESTDIR
install: program
	@tools/install.sh install $(BUILD) "$$PREFIX"

uninstall: program
	@tools/install.sh uninstall $(BUILD) "$$PREFIX"

# build-pkg/tovrix_<version>_<arch>.deb, for /usr, with the manual gzipped.
# The compiler and linker flags are Debian's own (dpkg-dev), with every hardening feature;
# the files' times are the last commit's, so that the same sources give the same package.
BUILDFLAG = $(shell DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1))
# The flags are looked up once its packages are there, which the prerequisite sees to.
package: needs-package
	$(call configure,build-pkg,-DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
		-DTOVRIX_COMPRESS_MAN=ON -DCMAKE_INSTALL_PREFIX=/usr \
		-DCMAKE_CXX_FLAGS="$(call BUILDFLAG,CPPFLAGS) $(call BUILDFLAG,CXXFLAGS) -DNDEBUG" \
		-DCMAKE_EXE_LINKER_FLAGS="$(call BUILDFLAG,LDFLAGS)")
	cmake --build build-pkg -j $(JOBS)
	cd build-pkg && SOURCE_DATE_EPOCH=$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2> /dev/null || date +%s)} cpack -G DEB

# The whole suite again in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(call configure,build-san,-DTOVRIX_SANITIZE=ON -DBUILD_TESTING=ON)
	cmake --build build-san -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --test-dir build-san --output-on-failure -j $(JOBS)

# A long soak: make soak KEYS=10000000 SEED=7
KEYS ?= 10000000
SEED ?= 1
soak:
	$(call configure,$(BUILD),-DBUILD_TESTING=ON)
	cmake --build $(BUILD) -j $(JOBS) --target soak
	$(BUILD)/tests/soak --seed $(SEED) --keys $(KEYS)

# libFuzzer targets (clang): make fuzz, then run build-fuzz/fuzz_keys, fuzz_program or fuzz_readers
fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(OPTIONS) -DTOVRIX_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_keys fuzz_program fuzz_readers

# Bytes on the wire, start-up time and idle cost of build/tovrix; what measuring a
# recording costs against a plain read and numpy, its memory on 2 GB, and what the
# monitor costs a second of signal.
bench:
	$(call configure,$(BUILD),-DBUILD_TESTING=ON)
	cmake --build $(BUILD) -j $(JOBS) --target tovrix wire_bench tovrix_gen resources
	$(BUILD)/wire_bench $(BUILD)/tovrix
	bench/signal_bench.sh $(BUILD)/tovrix $(BUILD)/tovrix_gen $(BUILD)/resources
	bench/mask_bench.sh $(BUILD)/tovrix $(BUILD)/tovrix_gen $(BUILD)/resources
	bench/scan_bench.sh $(BUILD)/tovrix $(BUILD)/tovrix_gen $(BUILD)/resources

# The fuzz targets for a few seconds each, from empty corpora: they build and run, and
# leave nothing in / or /tmp.
FUZZ_SECONDS ?= 10
fuzz-smoke: fuzz
	rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus/keys build-fuzz/corpus/program \
		build-fuzz/corpus/readers
	tests/robust/writes_nothing_outside.sh build-fuzz/fuzz_keys -max_total_time=$(FUZZ_SECONDS) \
		-artifact_prefix=build-fuzz/ build-fuzz/corpus/keys
	tests/robust/writes_nothing_outside.sh build-fuzz/fuzz_program -max_total_time=$(FUZZ_SECONDS) \
		-max_len=4096 -artifact_prefix=build-fuzz/ build-fuzz/corpus/program
	tests/robust/writes_nothing_outside.sh build-fuzz/fuzz_readers -max_total_time=$(FUZZ_SECONDS) \
		-max_len=262144 -artifact_prefix=build-fuzz/ build-fuzz/corpus/readers

# The test scripts through shellcheck, the sources through clang-format.
lint:
	shellcheck tests/e2e/*.sh tests/robust/*.sh tests/metrics/*.sh tests/*.sh tools/*.sh .ci/run
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) build-san build-fuzz build-pkg
