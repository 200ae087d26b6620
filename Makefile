# make run   installs what is missing, builds, starts the service here
# make test  the same set-up, then every test of the Linux, sanitizer and
#            Windows builds
# make dist  the release archives for Windows and Linux in dist/
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build build-linux build-asan build-windows run test test-linux test-asan test-windows bench dist clean

deps:
	@scripts/install-deps

build: build-linux build-windows

build-linux: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)

build-windows: deps
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build-windows -j $(JOBS)

run: build-linux
	./build/velmora

test: test-linux test-asan test-windows

test-linux: build-linux
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test-windows: build-windows
	@scripts/wine-setup
	cd build-windows && ctest --output-on-failure -j $(JOBS); status=$$?; ../scripts/wine-setup --stop; exit $$status

bench: build-linux
	bench/run-all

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
	rm -rf build build-asan build-windows build-dist-linux build-dist-windows dist
