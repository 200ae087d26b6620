# make run    installs what is missing, builds, starts the service here
# make test   the same set-up, then every test of the Linux, AddressSanitizer,
#             ThreadSanitizer and Windows builds (scripts/test-all: the next
#             build compiles while the tests of the last one run; per-step
#             times in test-logs/; a test step that passed is run again only
#             when something it rests on changed, or with RETEST=1)
# make check  the quick loop while working: a Linux build of its own
#             (build-check/) and its unit tests, incremental; make
#             check-FLOOR (check-serial, check-camera, ...) builds and runs
#             only that floor's unit tests
# make dist   the release archives for Windows and Linux in dist/
JOBS ?= $(shell nproc)
# Tests at once. Each integration test has a network namespace of its own,
# and most of a test's time is waiting (on the service, on ffmpeg, on
# wine), so two per core finish the Linux build's tests in three quarters
# of the time one per core takes (measured on a loaded 2-core machine);
# more at once starve the stand-in programs whose timing some tests need.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_FLAGS ?=

# The builds that make test compiles whole are unity builds (each target's
# sources compiled together: about a quarter of the CPU time). make check
# has a build of its own, build-check/, that compiles the service's sources
# file by file, for one-file rebuilds, which also proves that each compiles
# on its own; only its test programs are unity builds.
UNITY = -DVELMORA_UNITY=ON
# Development builds made from now on use Ninja: it compiles a target's
# sources while the libraries it links are still being built, where make
# waits for them (the Windows build: 106 s against 128 s on two cores, the
# same CPU time). A build folder keeps the generator it was made with.
DEV_CMAKE = CMAKE_GENERATOR=Ninja cmake
CONFIGURE_LINUX = $(DEV_CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(UNITY) $(CMAKE_FLAGS) >/dev/null
CONFIGURE_CHECK = $(DEV_CMAKE) -S . -B build-check -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_UNITY_TESTS=ON $(CMAKE_FLAGS) >/dev/null
CONFIGURE_ASAN = $(DEV_CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON $(UNITY) $(CMAKE_FLAGS) >/dev/null
CONFIGURE_TSAN = $(DEV_CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON $(UNITY) $(CMAKE_FLAGS) >/dev/null
CONFIGURE_WINDOWS = $(DEV_CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release $(UNITY) $(CMAKE_FLAGS) >/dev/null
CTEST = ctest --output-on-failure -j $(TEST_JOBS)

.PHONY: deps deps-build build build-linux build-asan build-tsan build-windows run test test-linux test-asan test-tsan test-windows wine-prefix check bench soak fuzz dist clean

deps:
	@scripts/install-deps

# Only what the Linux builds compile with.
deps-build:
	@scripts/install-deps build

build: build-linux build-windows

build-linux: deps-build
	$(CONFIGURE_LINUX)
	cmake --build build -j $(JOBS)

build-asan: deps-build
	$(CONFIGURE_ASAN)
	cmake --build build-asan -j $(JOBS)

build-tsan: deps-build
	$(CONFIGURE_TSAN)
	cmake --build build-tsan -j $(JOBS)

build-windows: deps
	$(CONFIGURE_WINDOWS)
	cmake --build build-windows -j $(JOBS)

run: deps build-linux
	./build/velmora

test: deps-build
	@scripts/test-all linux asan tsan windows

test-linux: build-linux deps
	cd build && $(CTEST)

test-asan: build-asan deps
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST)

# Every test runs through scripts/tsan-run, which fails it on a race report.
test-tsan: build-tsan deps
	cd build-tsan && $(CTEST)

test-windows: build-windows deps
	@scripts/wine-setup
	cd build-windows && $(CTEST); status=$$?; ../scripts/wine-setup --stop; exit $$status

# The wine prefix the Windows tests run in, made ready ahead (make test
# makes it while the Windows build compiles; a fresh one takes a while).
wine-prefix: deps
	@scripts/wine-setup && scripts/wine-setup --stop

# The quick loop: no package check and no new configure once build-check/
# exists.
build-check/CMakeCache.txt:
	@scripts/install-deps
	$(CONFIGURE_CHECK)

check: build-check/CMakeCache.txt
	cmake --build build-check -j $(JOBS)
	cd build-check && $(CTEST) -L '^unit$$'

check-%: build-check/CMakeCache.txt
	cmake --build build-check -j $(JOBS) --target unit_tests_$*
	cd build-check && $(CTEST) -L '^$*$$'

bench: build-linux
	bench/run-all

# The service under SOAK_MINUTES minutes (default 60) of mixed load with
# faults (bench/soak); fails when a figure does not come back or a reply was
# wrong. SOAK_BUILD=build-asan runs it against the sanitizer build.
SOAK_BUILD ?= build
soak: build-$(if $(filter build-asan,$(SOAK_BUILD)),asan,linux)
	bench/soak $(SOAK_BUILD)

# The libFuzzer targets, built with clang in build-fuzz, each run for
# SECONDS_PER_TARGET seconds (default 180) on its corpus; not part of make test.
fuzz:
	fuzz/run

# Release archives in dist/, built apart from the development builds and the
# same bytes from every clone (scripts/pack-dist).
DIST_CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_DIST=ON $(CMAKE_FLAGS)
dist: deps
	cmake -S . -B build-dist-linux $(DIST_CMAKE_FLAGS) >/dev/null
	cmake --build build-dist-linux -j $(JOBS) --target velmora
	cmake -S . -B build-dist-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(DIST_CMAKE_FLAGS) >/dev/null
	cmake --build build-dist-windows -j $(JOBS) --target velmora
	scripts/pack-dist linux build-dist-linux/velmora dist
	scripts/pack-dist windows build-dist-windows/velmora.exe dist

clean:
	rm -rf build build-check build-asan build-tsan build-windows build-dist-linux build-dist-windows dist test-logs
