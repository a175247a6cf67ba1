# Tarvelo: build, run and test.
#
#   make run     install what the build needs, build the program and its
#                helper sunset (no tests), start the program
#   make test    the same install plus the test tools, build everything (the
#                benchmarks too), run all tests and every benchmark once as a
#                smoke (bench/smoke.py: one short pass each). The tests hold on
#                a busy machine; to see it, run beside them
#                `stress-ng --cpu $(nproc)` (installed with the test tools).
#                A test that starts the program and waits in vain shows the
#                program's output, line trace and threads (gdb).
#   make build   install and build the program and its helper only
#   make bench   build and run the benchmarks: the figures against their goals
#   make bench-smoke  build the benchmarks and run each once, short (as make test does)
#   make fuzz    build the fuzz targets (clang, libFuzzer, ASan, UBSan) in build-fuzz/
#   make fuzz-smoke  run each fuzz target for FUZZ_SECONDS on its seed corpus
#   make tsan    build the thread tests with ThreadSanitizer and run them
#   make install [PREFIX=dir]  build and install into PREFIX (default ~/.local)
#
# Packages are installed with apt-get only when one of them is missing, so a
# second run starts building at once.

BUILD_DIR ?= build
JOBS      ?= $(shell nproc)
FUZZ_DIR  ?= build-fuzz
FUZZ_SECONDS ?= 30
TSAN_DIR  ?= build-tsan
# The tests run under ThreadSanitizer: every image kind read on its own
# thread beside a held main thread (the stare's timer trace from both
# threads), every live view and the guider read beside it (the program's
# end during a fast focus read), the sweeps of windows and bus calls beside a scan (the
# automation server's thread, the cooler, the simulated camera), the
# camera's owner at the entry point, the program clock and its rate
# sources, the interpreter and its waits (the synchronised waits' timers),
# the automation server's bus thread beside the main thread and its
# clients.
TSAN_TESTS := test_app_readout_thread_test test_app_live_view_readout_test test_app_image_hold_test \
              test_driver_camera_owner_test test_core_program_clock_test test_timesync_clock_rate_sources_test \
              test_script_inter1_test test_app_script_waits_test test_script_script_wait_timers_test \
              test_script_interpreter_window_waits_test test_script_automation_server_qt_test \
              test_liveview_band_workers_test test_app_sntp_image_link_test
PREFIX    ?= $(HOME)/.local
SUDO      := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

BUILD_PKGS := cmake ninja-build g++ qt6-base-dev libgl-dev libnova-dev ccache xvfb xauth
TEST_PKGS  := desktop-file-utils googletest libgtest-dev libgmock-dev libbenchmark-dev python3-astropy python3-numpy python3-scipy \
              fitsverify libcfitsio-bin libcfitsio-dev dbus dbus-x11 libglib2.0-bin pkg-config \
              poppler-utils clang libclang-rt-14-dev llvm procps gdb stress-ng

# Installs the named packages when any is missing (apt-get update once first).
define ensure_pkgs
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

# Test tools that ship a daemon (chrony): installed with a policy-rc.d that
# forbids starting services, so no daemon starts and nothing touches the
# machine's clock; tests run their own instance with -x. A policy-rc.d that
# was there already stays; one written here is removed again.
DAEMON_TEST_PKGS := chrony

define ensure_quiet_daemon_pkgs
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing (no daemon started):$$missing"; \
	  wrote=""; \
	  if [ ! -e /usr/sbin/policy-rc.d ]; then \
	    printf '#!/bin/sh\nexit 101\n' | $(SUDO) tee /usr/sbin/policy-rc.d > /dev/null && \
	    $(SUDO) chmod 755 /usr/sbin/policy-rc.d && wrote=1; \
	  fi; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	  rc=$$?; \
	  if [ -n "$$wrote" ]; then $(SUDO) rm -f /usr/sbin/policy-rc.d; fi; \
	  exit $$rc; \
	fi
endef

.PHONY: all build run test tsan bench bench-smoke fuzz fuzz-smoke deps test-deps configure configure-program clean install

all: build

deps:
	$(call ensure_pkgs,$(BUILD_PKGS))

test-deps: deps
	$(call ensure_pkgs,$(TEST_PKGS))
	$(call ensure_quiet_daemon_pkgs,$(DAEMON_TEST_PKGS))

# The tests' build has the benchmarks in it: each runs once as a smoke test
# (label bench) beside the tests.
configure:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DTARVELO_BUILD_TESTS=ON -DTARVELO_BUILD_BENCH=ON $(CMAKE_ARGS) > /dev/null

# The program alone needs no test packages: a new build folder is configured
# without the tests; one that `make test` configured keeps them, and only the
# program and its helper are built from it.
configure-program:
	@if [ -f $(BUILD_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) > /dev/null; \
	else \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DTARVELO_BUILD_TESTS=OFF $(CMAKE_ARGS) > /dev/null; \
	fi

build: deps configure-program
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tarvelo sunset

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found: running examples/driftscan.txt unattended."; \
	  QT_QPA_PLATFORM=offscreen TARVELO_UNATTENDED=1 \
	    $(BUILD_DIR)/app/tarvelo $(ARGS) LoadCommandFile "$(CURDIR)/examples/driftscan.txt"; \
	else \
	  $(BUILD_DIR)/app/tarvelo $(ARGS); \
	fi

test: test-deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen TARVELO_SYSTEM_CLOCK=dry \
	  ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory tsan
	@if command -v clang++ > /dev/null; then $(MAKE) --no-print-directory fuzz-smoke; \
	else echo "clang++ not found: fuzz smoke run skipped"; fi

# The thread tests built with ThreadSanitizer and run; any report fails them.
tsan: test-deps
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DTARVELO_BUILD_TESTS=ON -DTARVELO_TSAN=ON $(CMAKE_ARGS) > /dev/null
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do \
	  echo "ThreadSanitizer: $$t"; \
	  QT_QPA_PLATFORM=offscreen TARVELO_SYSTEM_CLOCK=dry \
	  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	    $(TSAN_DIR)/tests/$$t || exit 1; \
	done

# The fuzz build instruments every library (see CMakeLists.txt); the
# targets are fuzz/*_fuzz.cpp, found by glob. libFuzzer's runtime comes
# with libclang-rt-14-dev on Debian 12.
fuzz: test-deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DTARVELO_BUILD_TESTS=OFF -DTARVELO_BUILD_FUZZ=ON $(CMAKE_ARGS) > /dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets

fuzz-smoke: fuzz
	sh fuzz/smoke.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)

bench: test-deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DTARVELO_BUILD_BENCH=ON $(CMAKE_ARGS) > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

bench-smoke: test-deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen TARVELO_SYSTEM_CLOCK=dry ctest -L bench --output-on-failure

install: build
	cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR)
