# The entry points: `make demo` runs a whole upload against the receiver
# simulator, `make test` builds everything and runs the tests (the fuzz
# targets a few seconds each, the Windows build's under Wine too), `make
# windows` cross-builds the Windows programs (gpsupload-cli.exe, gpsupload.exe)
# and their installer. They install the Debian packages they need when they
# are missing. `make package` builds the Debian package; `make fuzz` runs the
# fuzz targets for minutes each; `make soak SECONDS=N` runs random whole
# uploads in virtual time for N seconds; `make screenshots` takes the
# pictures of the windows in docs/.

SHELL := /bin/bash
.DEFAULT_GOAL := test

BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
DEMO_DIR ?= build-demo
WINDOWS_DIR ?= build-windows
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_TEST_SECONDS ?= 5
FUZZ_JOBS ?= 1
# make soak: how long, in seconds of real time, and from which seed (one
# taken from the clock unless given).
SECONDS ?= 60
SOAK_FROM ?=
JOBS ?= $(shell nproc)
# The virtual display the Windows windows are tested on under Wine.
WINE_DISPLAY ?= :93

# The Windows build: the mingw-w64 cross-compiler (posix thread model), Wine
# to run its tests, googletest's sources to build them with, NSIS for the
# installer.
WINDOWS_APT_PACKAGES := cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 googletest libcli11-dev nsis xvfb
# help2man makes the manual pages at build time; dpkg-dev (dpkg-shlibdeps),
# file and lintian serve the package and its test; clang and its runtime
# build the fuzz targets; ser2net serves the receiver on loopback for the
# network port tests; make test runs the Windows build too; QEMU, a static
# busybox and cpio make the driver lab's guest, xz-utils unpacks its kernel
# (downloaded, not installed: see test-drivers).
APT_PACKAGES := cmake ninja-build g++ libgtest-dev libcli11-dev qt6-base-dev libgl-dev \
  help2man dpkg-dev file lintian clang libclang-rt-14-dev ser2net \
  g++-mingw-w64-x86-64-posix wine wine64 googletest nsis \
  qemu-system-x86 busybox-static cpio xz-utils

# The pictures in docs/: a virtual X display, a window manager for the
# windows' frames, keys typed into the windows, and the grab.
SCREENSHOT_APT_PACKAGES := xvfb x11-utils openbox xdotool imagemagick

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps deps-windows deps-screenshots screenshots build test tsan-build test-tsan run-tsan-tests test-drivers drivers-kernel \
  fuzz-build test-fuzz fuzz soak windows test-windows demo bench bench-windows bench-drivers install package clean

deps: PACKAGES = $(APT_PACKAGES)
deps-windows: PACKAGES = $(WINDOWS_APT_PACKAGES)
deps-screenshots: PACKAGES = $(SCREENSHOT_APT_PACKAGES)
deps deps-windows deps-screenshots:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

# The test build: warnings are errors, AddressSanitizer and
# UndefinedBehaviorSanitizer on.
build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DGPSUPLOAD_WERROR=ON -DGPSUPLOAD_SANITIZE=address,undefined
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The other builds (ThreadSanitizer, Windows, fuzz) compile at the lowest
# priority while the test build's tests and then the ThreadSanitizer tests
# run: those wait on real time much of theirs (the protocol's reads and
# pauses), and a compile at the lowest priority takes only the processor
# time they leave. The builds' output follows once they are done. The
# driver lab runs once no build is left: its rate switch counts the bytes a
# guest sends by when the host's pseudo-terminal hands them on, and under a
# compile that hand-over came after the guest's switch (all 256 bytes counted
# at the new rate in one run of make test).
test: build
	@$(MAKE) --no-print-directory deps-windows; \
	  nice -n 19 $(MAKE) --no-print-directory tsan-build > $(BUILD_DIR)/tsan-build.log 2>&1 & tsan=$$!; \
	  nice -n 19 $(MAKE) --no-print-directory windows fuzz-build > $(BUILD_DIR)/other-builds.log 2>&1 & others=$$!; \
	  status=0; \
	  ( cd $(BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1 QT_QPA_PLATFORM=offscreen \
	    ctest --output-on-failure -j $(JOBS) --timeout 300 -LE 'wine|drivers' ) || status=1; \
	  wait $$tsan && built=1 || { built=0; status=1; }; \
	  echo "== the ThreadSanitizer build:"; cat $(BUILD_DIR)/tsan-build.log; \
	  [ $$built = 0 ] || $(MAKE) --no-print-directory run-tsan-tests || status=1; \
	  wait $$others || status=1; \
	  echo "== the Windows and fuzz builds:"; cat $(BUILD_DIR)/other-builds.log; \
	  $(MAKE) --no-print-directory test-drivers || status=1; \
	  exit $$status
	$(MAKE) --no-print-directory test-windows
	$(MAKE) --no-print-directory test-fuzz

# The guest kernel of the driver lab, from the Debian package that
# linux-image-amd64 depends on: downloaded into the build folder and kept
# there, never installed.
drivers-kernel: deps
	tests/drivers/fetch_kernel.sh $(BUILD_DIR)/drivers-lab/kernel

# gpsupload-cli of the test build in a QEMU guest, through the guest
# kernel's FTDI and 16550 drivers, to the simulator on this machine (about a
# minute on 2 cores; tests/drivers/, docs/contributing.md).
test-drivers: build drivers-kernel
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 120 -L drivers

# The threaded code again under ThreadSanitizer: the worker, the stop-aware
# serial device, the command line's output thread, and whole uploads through
# the command line. Only those tests are built there (no benchmark either);
# the uploads go to the test build's simulator, built first.
TSAN_TEST_AREAS := threads;serial;e2e;cli
tsan-build: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DGPSUPLOAD_WERROR=ON -DGPSUPLOAD_SANITIZE=thread -DGPSUPLOAD_BUILD_UI=OFF \
	  -DGPSUPLOAD_BUILD_BENCH=OFF -DGPSUPLOAD_TEST_AREAS="$(TSAN_TEST_AREAS)" \
	  -DGPSUPLOAD_SIMULATOR=$(abspath $(BUILD_DIR))/sim/gpsupload-sim
	cmake --build $(TSAN_DIR) -j $(JOBS)

test-tsan: build tsan-build
	$(MAKE) --no-print-directory run-tsan-tests

run-tsan-tests:
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L '$(subst ;,|,$(TSAN_TEST_AREAS))' --timeout 300

# The Windows programs, cross-built with mingw-w64 and linked statically:
# the core, the command line, the desktop program (native Win32 windows), the
# receiver simulator (network ports) and their tests. The release artefacts:
# $(WINDOWS_DIR)/gpsupload-cli.exe, $(WINDOWS_DIR)/gpsupload.exe and
# $(WINDOWS_DIR)/gpsupload-sim.exe (stripped), gpsupload-VERSION-setup.exe
# (NSIS) and gpsupload-VERSION-portable.zip.
windows: deps-windows
	cmake -S . -B $(WINDOWS_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DGPSUPLOAD_WERROR=ON -DGPSUPLOAD_BUILD_UI=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	x86_64-w64-mingw32-strip -o $(WINDOWS_DIR)/gpsupload-cli.exe $(WINDOWS_DIR)/src/cli/gpsupload-cli.exe
	x86_64-w64-mingw32-strip -o $(WINDOWS_DIR)/gpsupload.exe $(WINDOWS_DIR)/src/ui/win32/gpsupload.exe
	x86_64-w64-mingw32-strip -o $(WINDOWS_DIR)/gpsupload-sim.exe $(WINDOWS_DIR)/sim/gpsupload-sim.exe

# The Windows build's unit tests under Wine (the windows' tests on a
# virtual display, Xvfb, awaited until it takes connections: CTest may run
# the windows' tests first; Wine is brought up on that display before any
# test, or the first windows made while its desktop starts fail to appear), then whole uploads by gpsupload-cli.exe and
# gpsupload.exe under Wine to the Linux simulator (driven from the Linux
# test build). Wine keeps its prefix and a persistent server in
# $(WINDOWS_DIR); the server is ended at the end.
test-windows: windows build
	Xvfb $(WINE_DISPLAY) -screen 0 1024x768x24 -nolisten tcp & xvfb=$$!; \
	  for i in $$(seq 100); do [ -S /tmp/.X11-unix/X$(subst :,,$(WINE_DISPLAY)) ] && break; sleep 0.1; done; \
	  GPSUPLOAD_WINE_DISPLAY=$(WINE_DISPLAY) $(WINDOWS_DIR)/wine-run; \
	  cd $(WINDOWS_DIR) && GPSUPLOAD_WINE_DISPLAY=$(WINE_DISPLAY) ctest --output-on-failure -j $(JOBS) --timeout 300; \
	  status=$$?; \
	  cd $(CURDIR)/$(BUILD_DIR) && GPSUPLOAD_WINDOWS_BUILD=$(abspath $(WINDOWS_DIR)) \
	    GPSUPLOAD_WINE_DISPLAY=$(WINE_DISPLAY) \
	    ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 300 -L wine \
	    || status=1; \
	  WINEPREFIX=$(abspath $(WINDOWS_DIR))/wine-prefix wineserver -k; \
	  kill $$xvfb; \
	  exit $$status

# The fuzz targets under fuzz/: clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in a folder of their own (the build above stays
# with g++). Only the targets and the libraries they link are built.
fuzz-build: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
	  -DGPSUPLOAD_WERROR=ON -DGPSUPLOAD_FUZZ=ON
	cmake --build $(FUZZ_DIR) --target gpsupload_fuzzers -j $(JOBS)

# Every fuzz target a few seconds on its seeds, so that none of them rots.
test-fuzz: fuzz-build
	cd $(FUZZ_DIR) && GPSUPLOAD_FUZZ_SECONDS=$(FUZZ_TEST_SECONDS) \
	  ctest --output-on-failure -j $(JOBS) -L fuzz --timeout 300

# Every fuzz target FUZZ_SECONDS (3 minutes unless given), FUZZ_JOBS at a
# time. New inputs are kept in $(FUZZ_DIR)/corpus/<target>/ for the next
# run, never in the tree; an input that fails a check or trips a sanitizer
# is kept in $(FUZZ_DIR)/fuzz/artifacts/<target>/ and its report printed.
fuzz: fuzz-build
	cd $(FUZZ_DIR) && rm -f fuzz/logs/*.summary && \
	  GPSUPLOAD_FUZZ_SECONDS=$(FUZZ_SECONDS) GPSUPLOAD_FUZZ_CORPUS=$(abspath $(FUZZ_DIR))/corpus \
	  ctest --output-on-failure -j $(FUZZ_JOBS) -L fuzz --timeout $$(( $(FUZZ_SECONDS) + 600 )); \
	  status=$$?; cat fuzz/logs/*.summary; exit $$status

# Random whole uploads (tests/simulation: the engine against the receiver
# simulator over a modelled line, in virtual time, with random line kinds,
# faults and stops) for SECONDS seconds, from the test build. Each failing
# seed is printed with the one command that replays it alone.
soak: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DGPSUPLOAD_WERROR=ON -DGPSUPLOAD_SANITIZE=address,undefined
	cmake --build $(BUILD_DIR) -j $(JOBS) --target simulation_tests
	GPSUPLOAD_SIMULATION_SOAK_SECONDS=$(SECONDS) GPSUPLOAD_SIMULATION_SOAK_FROM=$(SOAK_FROM) \
	  $(BUILD_DIR)/tests/simulation/simulation_tests --gtest_filter='Soak.*'

demo: deps
	cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS)
	bash sim/demo.sh $(DEMO_DIR)

# The pictures of the windows in docs/, taken from the real program under
# Xvfb. Not part of make test: look at them before committing them.
screenshots: deps deps-screenshots windows
	cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS) --target gpsupload gpsupload-sim
	bash docs/screenshots.sh $(DEMO_DIR) $(WINDOWS_DIR)

bench: deps
	cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS)
	$(DEMO_DIR)/bench/gpsupload-bench

# The Windows backend's stop latency under Wine, on the simulator's ports.
bench-windows: windows build
	bash bench/wine_stop_latency.sh $(WINDOWS_DIR) $(BUILD_DIR)/sim/gpsupload-sim

# The paced line's share of its limit through the driver lab guest's 16550
# and FTDI drivers, from an optimised build (information only).
bench-drivers: deps
	cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS) --target gpsupload-cli gpsupload-sim
	bash bench/drivers_paced_share.sh $(DEMO_DIR)

# The three programs into $(PREFIX)/bin, and the desktop entry.
PREFIX ?= /usr/local
install: deps
	cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS)
	$(SUDO) cmake --install $(DEMO_DIR) --prefix $(PREFIX)

# gpsupload_VERSION_ARCH.deb in $(DEMO_DIR), from an optimised build, and
# lintian's verdict on it (errors fail; see docs/contributing.md for what it still says).
package: deps
	cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS) --target package
	lintian --fail-on error $(DEMO_DIR)/gpsupload_*.deb

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(DEMO_DIR) $(FUZZ_DIR) $(WINDOWS_DIR)
