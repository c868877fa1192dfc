# The two entry points: `make demo` runs a whole upload against the receiver
# simulator, `make test` builds everything and runs the tests. Both install
# the Debian packages they need when they are missing.

SHELL := /bin/bash
.DEFAULT_GOAL := test

BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
DEMO_DIR ?= build-demo
JOBS ?= $(shell nproc)

APT_PACKAGES := cmake ninja-build g++ libgtest-dev libcli11-dev qt6-base-dev libgl-dev ser2net

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build test test-tsan demo bench install clean

deps:
	@missing=""; \
	for p in $(APT_PACKAGES); do \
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

test: build test-tsan
	cd $(BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1 QT_QPA_PLATFORM=offscreen \
	  ctest --output-on-failure -j $(JOBS) --timeout 300

# The threaded code again under ThreadSanitizer: the worker, the stop-aware
# serial device, the command line's output thread, and whole uploads through
# the command line.
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DGPSUPLOAD_WERROR=ON -DGPSUPLOAD_SANITIZE=thread -DGPSUPLOAD_BUILD_UI=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L 'threads|serial|e2e|cli' --timeout 300

demo: deps
	cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS)
	bash sim/demo.sh $(DEMO_DIR)

bench: deps
	cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS)
	$(DEMO_DIR)/bench/gpsupload-bench

# The three programs into $(PREFIX)/bin, and the desktop entry.
PREFIX ?= /usr/local
install: deps
	cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS)
	$(SUDO) cmake --install $(DEMO_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(DEMO_DIR)
