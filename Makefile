# Front door of the project. `make test` and `make demo` are what a newcomer
# runs; both install missing dependencies first (scripts/setup).
SHELL := /bin/bash
HOST_BUILD := build/host
WIN_BUILD := build/win
LINUX_BUILD := build/linux
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all setup host lint linux win dist installer test test-host test-linux test-win test-parity test-deb test-sanitize test-tsan deb bench-linux bench-linux-busy bench-linux-sleep bench-linux-real fuzz-build fuzz soak bench bench-win bench-linux-foreground bench-linux-wayland bench-config demo format clean

all: host dist

setup:
	@scripts/setup

# Every build the tests use treats warnings as errors; the host build also
# runs clang-tidy (.clang-tidy) on the core and the host platform.
HOST_CONFIG = cmake -S . -B $(HOST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	    -DORV_WERROR=ON -DORV_CLANG_TIDY=ON >/dev/null

host: setup
	@$(HOST_CONFIG)
	@cmake --build $(HOST_BUILD)

# The native Linux service: build/linux/orvane-hid, and its tests.
linux: setup
	@cmake -S . -B $(LINUX_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	    -DORV_PLATFORM=linux -DORV_WERROR=ON >/dev/null
	@cmake --build $(LINUX_BUILD)

# The Debian packages of the Linux service, build/deb/orvane-hid_<version>_<arch>.deb,
# and of its configuration window, orvane-config_<version>_<arch>.deb
# (scripts/make-deb), and their check without installing them (scripts/check-deb).
deb: linux
	@scripts/make-deb $(LINUX_BUILD)

test-deb: deb
	scripts/check-deb

# The static checks alone: the include directions of the core
# (scripts/check-layering), then the core and the host platform compiled
# with clang-tidy.
lint: setup
	@scripts/check-layering
	@$(HOST_CONFIG)
	@cmake --build $(HOST_BUILD) --target orv_core orv_common_platform orv_host_platform

win: setup
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DORV_WERROR=ON >/dev/null
	@cmake --build $(WIN_BUILD)

# The Windows product, laid out as it is shipped.
dist: win
	@rm -rf dist
	@cmake --install $(WIN_BUILD) --prefix $(CURDIR)/dist >/dev/null
	@echo "dist/ ready"

# The per-user setup program, cross-built with NSIS from what dist/ ships
# (installer/orvane.nsi; the version comes from the Windows build folder).
installer: dist
	@mkdir -p dist/installer
	@makensis -V2 -WX -DORV_DIST=$(CURDIR)/dist -DORV_BUILD=$(CURDIR)/$(WIN_BUILD) \
	    -DORV_OUT_DIR=$(CURDIR)/dist/installer installer/orvane.nsi
	@echo "dist/installer/ ready: $$(cd dist/installer && ls OrvaneSetup-*.exe)"

test-host: host
	ctest --test-dir $(HOST_BUILD) --output-on-failure -j2

# Each test that needs the session bus starts one of its own (dbus-run-session),
# set up so that nothing on it starts an installed service (tests/linux/bus/).
TEST_BUS := dbus-run-session --config-file=$(CURDIR)/tests/linux/bus/session.conf --
test-linux: linux
	ctest --test-dir $(LINUX_BUILD) --output-on-failure -j2

test-win: installer
	scripts/wine-harness ctest --test-dir $(WIN_BUILD) --output-on-failure

# An upload's keyboard traffic, the same on Linux as on Windows (scripts/upload-parity).
test-parity: linux dist
	scripts/upload-parity

test: lint test-host test-sanitize test-linux test-deb test-win test-parity

# The Linux service and its bus tests built with clang and ThreadSanitizer,
# in a folder of their own: the bus thread against the service's loop.
# GLib's own locks are invisible to it (GLib is not instrumented), hence
# the suppressions of races found inside GLib alone (tests/linux/tsan.supp).
TSAN_BUILD := build/tsan
TSAN_TARGETS := orvane-hid orvane-osd orvane-tray orv_linux_bus_tests
test-tsan: setup
	@CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DORV_PLATFORM=linux -DORV_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) --target $(TSAN_TARGETS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/linux/tsan.supp" \
	    ctest --test-dir $(TSAN_BUILD) -R '^(ServiceStart|Keyboard|OsdTray)\.|^Signals/Ending\.|/WithoutDesktop\.' --output-on-failure -j2

# Host tests again, built with clang and AddressSanitizer/UBSan, plus the fuzz targets.
FUZZ_BUILD := build/fuzz
fuzz-build: setup
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DORV_FUZZ=ON -DORV_WERROR=ON >/dev/null
	@cmake --build $(FUZZ_BUILD)

test-sanitize: fuzz-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j2

# Every fuzz target for FUZZ_SECONDS (default 60) from its committed seeds.
FUZZ_SECONDS ?= 60
fuzz: fuzz-build
	scripts/fuzz $(FUZZ_SECONDS)

# The whole service under a long run of random events on the host platform,
# with its figures (SOAK_EVENTS, default 100000; SOAK_SEED, default 1).
SOAK_EVENTS ?= 100000
SOAK_SEED ?= 1
soak: host
	$(HOST_BUILD)/tests/soak/orv_soak --events $(SOAK_EVENTS) --seed $(SOAK_SEED)

bench: host
	@for b in $(HOST_BUILD)/bench/orv_*_bench; do echo "== $$b"; $$b; done

# The Linux service's resident memory, idle wake-ups (a few minutes) and bus
# round trips, on a session bus of its own (bench/linux/).
bench-linux: linux
	$(TEST_BUS) $(LINUX_BUILD)/bench/linux/orv_service_bench_linux

# Bus answers during an upload and a plug-in beside idle ones, and the stop
# mid-upload (bench/linux/bus_busy_bench_linux.cpp).
bench-linux-busy: linux
	$(TEST_BUS) $(LINUX_BUILD)/bench/linux/orv_bus_busy_bench_linux

# The real path under umockdev: a node's add uevent to the keyboard's first
# query beside the protocol's 3,000 ms pause, and the service's memory
# (bench/linux/real_path_bench.cpp).
bench-linux-real: linux
	dbus-run-session --config-file=tests/linux/open-session-bus.conf -- \
	    umockdev-wrapper $(LINUX_BUILD)/bench/linux/orv_real_path_bench_linux

# From logind's PrepareForSleep(false) to the slot selected again, beside the
# protocol's own pauses in the same run (bench/linux/sleep_bench_linux.cpp).
bench-linux-sleep: linux
	$(TEST_BUS) $(LINUX_BUILD)/bench/linux/orv_sleep_bench_linux

# From a foreground change on a virtual X display to the slot command, with
# the watcher's tick alone beside it (bench/linux).
bench-linux-foreground: linux
	$(TEST_BUS) $(LINUX_BUILD)/bench/linux/orv_foreground_bench_linux

# The same from a focus change on each headless Wayland compositor, beside
# the X display in the same run (bench/linux/wayland_bench.cpp; as root).
bench-linux-wayland: linux
	$(TEST_BUS) $(LINUX_BUILD)/bench/linux/orv_wayland_bench_linux

# The configuration window: start to its first frame, its memory, a painted
# key to its saved file, a redraw after a state change (bench/linux/config_bench.py).
bench-config: linux
	$(TEST_BUS) /usr/bin/python3 bench/linux/config_bench.py $(LINUX_BUILD)

bench-win: dist
	scripts/wine-harness bash -c 'for b in $(WIN_BUILD)/bench/win/orv_*_bench_win.exe; do echo "== $$b"; wine $$b; done'

# The Windows tour under Wine, then the Linux tour (scripts/demo-linux);
# the Linux one runs even when the Windows one failed.
demo: dist linux
	@status=0; scripts/wine-harness scripts/demo || status=1; \
	    scripts/demo-linux || status=1; exit $$status

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build dist
