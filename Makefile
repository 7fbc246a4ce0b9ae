# The two commands a new machine needs: `make run` and `make test`. Both install what is missing.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

# Debian packages the build, the tests and the tools need.
PACKAGES := g++ cmake ninja-build ccache pkg-config python3 openssl \
            libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev \
            libdeflate-dev libssl-dev nettle-dev libgmp-dev libsdl2-dev \
            libjpeg62-turbo-dev libstb-dev python3-pil libsquish-dev \
            libeigen3-dev libglm-dev
PACKAGES += libgl-dev libegl1 libgl1-mesa-dri
# Golden images of the graphics device tests.
PACKAGES += libpng-dev
PACKAGES += libfreetype-dev
PACKAGES += fonts-dejavu-core python3-freetype
PACKAGES += desktop-file-utils
PACKAGES += iproute2 iputils-tracepath strace
# Independent references of the path tests: point location and visibility-graph routes.
PACKAGES += python3-shapely python3-networkx
# The closed forms of the props round trip.
PACKAGES += python3-numpy
# The halfspace intersection the sight element's solid corners are compared with.
PACKAGES += python3-scipy
# The independent ray caster the terrain segment test compares with.
PACKAGES += libembree-dev
# The line-breaking reference of the frame text tests: UAX #14 test data.
PACKAGES += unicode-data
# The kana line of VyUiDemo.
PACKAGES += fonts-droid-fallback
# The MP3 decoder's reference decodes and its fixture makers.
PACKAGES += mpg123 lame sox
# The program in a real window: an X server with GLX, OCR of its screens, the root window's pixels
# and a keyboard through the X test extension.
PACKAGES += xvfb tesseract-ocr tesseract-ocr-eng python3-xlib

# Only `make bench` needs these: peers the benchmarks compare against.
BENCH_PACKAGES := libqhull-dev libpixman-1-dev libmeshoptimizer-dev libtinygltf-dev curl strace libsigc++-3.0-dev \
                  libboost-dev libboost-graph-dev libcgal-dev libbullet-dev libimgui-dev libglib2.0-dev libpango1.0-dev \
                  librecast-dev libopencv-dev libgdal-dev libgeos-dev libnanoflann-dev libstb-dev libabsl-dev libroaring-dev \
                  libhyperscan-dev libmpg123-dev libjpeg-turbo-progs

# Only `make fuzz` needs these.
FUZZ_PACKAGES := clang libclang-rt-dev

.PHONY: deps install-missing test test-budget run build bench bench-check fuzz fuzz-check tsan-test clean

deps:
	@$(MAKE) --no-print-directory install-missing WANTED="$(PACKAGES)"

install-missing:
	@missing=""; for p in $(WANTED); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

# Build and test times are kept for `make test-budget` (Tools/TestBudget.py). Tests that passed
# run again only when a file they could read changed (Tools/TestRerun.py; VY_TEST_ALL=1 runs all).
BUDGET := /usr/bin/python3 Tools/TestBudget.py
test: deps
	cmake --preset debug
	$(BUDGET) record build build/debug -- cmake --build --preset debug -j $(JOBS)
	$(BUDGET) record test build/debug -- /usr/bin/python3 Tools/TestRerun.py . build/debug -- \
	  ctest --preset debug -j $(JOBS) --output-log build/debug/ctest.log

# What the last `make test` cost: build and test seconds, the slowest units and tests, disk.
test-budget:
	@$(BUDGET) report build/debug

# The program alone (the benchmarks come with `make bench`).
build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target Vy

# The client against the loopback test peer: signs in and enters its game server.
run: build
	/usr/bin/python3 Tools/run_local.py --client ./build/release/Client/Main/Vy

bench: deps
	@$(MAKE) --no-print-directory install-missing WANTED="$(BENCH_PACKAGES)"
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@for b in build/release/Bench/Bench.*; do echo "== $$b"; $$b || exit 1; done

# libFuzzer builds of the harnesses in Fuzz/ (see Fuzz/README.md).
fuzz: deps
	@$(MAKE) --no-print-directory install-missing WANTED="$(FUZZ_PACKAGES)"
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# The decode thread's and the mixer's tests under ThreadSanitizer (clang, Tests/Tsan.cmake).
tsan-test: deps
	@$(MAKE) --no-print-directory install-missing WANTED="$(FUZZ_PACKAGES)"
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --test-dir build/tsan -j $(JOBS) --output-on-failure

# CI's check that the benchmarks still compile: each compiled once in the debug tree, without
# sanitizers or debug information and without linking (run `make test` first).
bench-check: deps
	cmake --preset debug -DVY_CHECK_BENCH=ON
	cmake --build --preset debug -j $(JOBS)

# CI's check that `make fuzz` still compiles: every module and harness source parsed by clang with
# the flags of the debug build (run `make test` first).
fuzz-check: deps
	@$(MAKE) --no-print-directory install-missing WANTED="$(FUZZ_PACKAGES)"
	/usr/bin/python3 Tools/ClangCheck.py build/debug $(JOBS)

clean:
	rm -rf build
