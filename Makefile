# SPDX-License-Identifier: GPL-2.0-or-later
# The two everyday commands: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
PREFIX ?= /usr/local
DEMO_DIR := $(BUILD_DIR)/demo

.PHONY: all deps configure build run demo test install deb sanitize sanitize-one clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR)

# The desktop application, with a short demo clip in its list.
run: build
	@mkdir -p $(DEMO_DIR)
	$(BUILD_DIR)/tests/support/kolmo-make-clip $(DEMO_DIR)/demo.mp4 --duration 5 --size 640x360
	$(BUILD_DIR)/src/gui/kolmo-video-converter $(DEMO_DIR)/demo.mp4

# The batch converter on the command line: the demo clip converted with the
# PSP profile "PSP MPEG-4 Excellent Quality" and the AVI profile into build/demo/out.
demo: build
	@mkdir -p $(DEMO_DIR)
	$(BUILD_DIR)/tests/support/kolmo-make-clip $(DEMO_DIR)/demo.mp4 --duration 5 --size 640x360
	$(BUILD_DIR)/src/cli/kolmo-convert --profile 0 --out $(DEMO_DIR)/out $(DEMO_DIR)/demo.mp4
	$(BUILD_DIR)/src/cli/kolmo-convert --profile 204 --out $(DEMO_DIR)/out $(DEMO_DIR)/demo.mp4

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j2

# The programs, their data, the desktop entry, metainfo and icons under
# $(PREFIX) (`make install PREFIX=$HOME/.local`); DESTDIR stages a package.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian packages (debian/: kolmo-cli, kolmo and their -dbgsym), built
# by dpkg-buildpackage from a copy of the tree in $(BUILD_DIR)/deb, where the
# .deb files land. A second full build with the distribution's flags: slow.
deb: deps
	packaging/build-deb $(BUILD_DIR)/deb

# Every suite under AddressSanitizer with the undefined-behaviour checks, then
# under ThreadSanitizer, each in its own build folder (build-address,
# build-thread). The long sweeps and the install test stay out. Slow, so not
# part of `test`.
SANITIZE_SUITES := services probe engine task player app effects cli gui
# Qt is not built with ThreadSanitizer: its own threads and atomics would be
# reported, so the window suite runs under AddressSanitizer only (without the
# leak check: the desktop libraries keep their caches to the end).
TSAN_SKIP := gui
# The media libraries are not built with the checkers: what happens inside
# them (their own codec threads, atomic reference counts) is passed over.
TSAN_SUPPRESSIONS := $(CURDIR)/tests/tsan-media-libraries.supp
LSAN_SUPPRESSIONS := $(CURDIR)/tests/lsan-media-libraries.supp
# A few tests preload a small library that makes reads hang (a stalled
# disk); the checker's run-time then comes second, which it allows when told.
ASAN_BASE_OPTIONS := verify_asan_link_order=0

sanitize: deps
	$(MAKE) sanitize-one SANITIZER=address
	$(MAKE) sanitize-one SANITIZER=thread

sanitize-one:
	cmake -S . -B build-$(SANITIZER) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKOLMO_BUILD_BENCH=OFF -DKOLMO_SANITIZE=$(SANITIZER)
	cmake --build build-$(SANITIZER) -j2
	for suite in $(SANITIZE_SUITES); do \
		if [ "$(SANITIZER)" = thread ] && echo " $(TSAN_SKIP) " | grep -q " $$suite "; then continue; fi; \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 TSAN_OPTIONS=suppressions=$(TSAN_SUPPRESSIONS) \
		LSAN_OPTIONS=suppressions=$(LSAN_SUPPRESSIONS) \
		ASAN_OPTIONS=$(ASAN_BASE_OPTIONS):detect_leaks=$$( [ $$suite = gui ] && echo 0 || echo 1 ) \
		ctest --test-dir build-$(SANITIZER)/tests/$$suite -j2 --output-on-failure -LE 'sweep|install|mutation' \
			|| exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR)
