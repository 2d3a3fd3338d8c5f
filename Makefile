# Wrapper around CMake. The two set-up commands are `make demo` and `make test`.
BUILD     ?= build
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX    ?= /usr/local
DESTDIR   ?=
CMAKE     ?= cmake
# ON turns every compiler warning into an error (CI: make test WERROR=ON).
WERROR    ?= OFF
CONFIGURE  = $(CMAKE) -DTULVE_WERROR=$(WERROR)

.PHONY: all version deps build demo test test-asan fuzz fuzz-smoke bench install clean web test-web serve \
        windows windows-zip test-windows deb test-deb dist test-dist

all: build

# The version, read from project() in CMakeLists.txt, where it is written
# once: the names of the zip and the source tarball carry it.
VERSION := $(shell sed -n 's/^project.tulve VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
version:
	@echo $(VERSION)

# Packages the build needs, installed when missing (see tools/deps.sh).
DEPS ?= build companions
deps:
	@sh tools/deps.sh $(DEPS)

build: deps
	$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build $(BUILD) -j $(JOBS)

demo: build
	sh tools/demo.sh $(BUILD)/tulve

# make test runs every test, the interoperability test with ImageMagick too.
test: DEPS += interop
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	$(CONFIGURE) -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
	$(CMAKE) --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer;
# the pixel loops of fuzz/coverage_ignore.txt without coverage tracing);
# fuzz-smoke runs each on its seed corpus for FUZZ_SECONDS and fails on any
# crash, leak, hang or sanitizer report (artifacts in $(BUILD)-fuzz/artifacts).
FUZZ_SECONDS ?= 60
# The same list as FUZZ_TARGETS in fuzz/CMakeLists.txt.
FUZZ_TARGETS  = bmp icon memo palette run magview mag256
FUZZ_DIR      = $(abspath $(BUILD))-fuzz

fuzz: deps
	$(CONFIGURE) -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=Debug -DTULVE_FUZZ=ON -DTULVE_TESTS=OFF \
	  -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
	    -fsanitize-coverage-ignorelist=$(CURDIR)/fuzz/coverage_ignore.txt"
	$(CMAKE) --build $(BUILD)-fuzz -j $(JOBS)

fuzz-smoke: fuzz
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/artifacts; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  if ! $(FUZZ_DIR)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -max_len=8192 \
	      -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- \
	      $(FUZZ_DIR)/corpus/$$t $(CURDIR)/fuzz/corpus/$$t > $(FUZZ_DIR)/$$t.log 2>&1; then \
	    tail -n 60 $(FUZZ_DIR)/$$t.log; echo "fuzz_$$t FAILED"; exit 1; fi; \
	  grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units' $(FUZZ_DIR)/$$t.log; \
	done

bench: DEPS += interop wallpapers
bench: deps
	$(CONFIGURE) -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTULVE_TESTS=OFF
	$(CMAKE) --build $(BUILD)-bench -j $(JOBS) --target tulve bench_gen bench_runner
	sh bench/run.sh $(BUILD)-bench/tulve
	$(CMAKE) --build $(BUILD)-bench -j $(JOBS) --target anytomag anytomag_gen_photos && sh anytomag/bench/run.sh $(BUILD)-bench
	$(CMAKE) --build $(BUILD)-bench -j $(JOBS) --target anytomag_quality && sh anytomag/bench/palette.sh $(BUILD)-bench

# Installs bin/tulve and share/man/man1/tulve.1 under PREFIX; DESTDIR, when
# given, is put in front of every installed path (staged installs, packages).
install: build
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(BUILD) --prefix "$(PREFIX)"

# The web page (web/): Emscripten compiles the converter and the MAG decoder
# to WebAssembly, beside the page's files, into WEB in the build tree, a
# folder of static files that any static host serves as it is. Its icons
# are drawn by make_page_icons of the native build in BUILD. Debian's
# Emscripten runs its JavaScript tools with the node on the PATH, which needs
# Debian's acorn.
WEB       = $(BUILD)-wasm/site
WEB_PORT ?= 8016
EMCMAKE  ?= emcmake
WEB_ENV   = NODE_PATH=$${NODE_PATH:+$$NODE_PATH:}/usr/share/nodejs

web: web/node_modules/.installed
	@sh tools/deps.sh build companions web
	$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target make_page_icons
	sh tools/libimagequant_source.sh $(BUILD)-wasm/libimagequant
	$(WEB_ENV) $(EMCMAKE) $(CONFIGURE) -S . -B $(BUILD)-wasm -DCMAKE_BUILD_TYPE=Release \
	  -DTULVE_TESTS=OFF \
	  -DTULVE_LIBIMAGEQUANT_SOURCE=$(abspath $(BUILD)-wasm/libimagequant/src) \
	  -DTULVE_PAGE_ICONS=$(abspath $(BUILD))/tools/make_page_icons
	$(WEB_ENV) $(CMAKE) --build $(BUILD)-wasm -j $(JOBS)

# The browser tests: the page served on localhost, driven in headless
# Chromium by puppeteer-core (web/package.json), against the command line's
# tulve and magtopng of the native build.
web/node_modules/.installed: web/package.json web/package-lock.json
	@sh tools/deps.sh web
	cd web && npm ci --no-audit --no-fund
	touch $@

test-web: build web web/node_modules/.installed
	TULVE_WEB=$(abspath $(WEB)) TULVE_BUILD=$(abspath $(BUILD)) node --test web/tests/

serve: web
	node web/serve.mjs $(WEB) $(WEB_PORT)

# Windows: tulve.exe cross-built with MinGW-w64, statically linked, in
# $(BUILD)-windows; the zip for users; the comparison with the Linux build
# under Wine (tests/windows/).
WINDOWS_BUILD = $(BUILD)-windows
WINDOWS_ZIP = tulve-$(VERSION)-win64.zip

windows:
	@sh tools/deps.sh windows
	$(CONFIGURE) -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake
	$(CMAKE) --build $(WINDOWS_BUILD) -j $(JOBS) --target tulve

windows-zip: windows
	sh tools/windows_zip.sh $(WINDOWS_BUILD)/tulve.exe $(WINDOWS_ZIP)

test-windows: windows build
	$(CMAKE) --build $(WINDOWS_BUILD) -j $(JOBS) --target launch
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target windows_compare
	sh tests/windows/run.sh $(BUILD) $(WINDOWS_BUILD)

# Debian packages (cmake/packaging.cmake): tulve, magtopng and anytomag, each
# a .deb in $(DEB_BUILD), built with Debian's compiler flags and hardening;
# CPack has dpkg-shlibdeps find their dependencies.
DEB_BUILD = $(BUILD)-deb
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

deb:
	@sh tools/deps.sh build companions deb
	$(CONFIGURE) -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DTULVE_TESTS=OFF -DTULVE_TOOLS=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	$(CMAKE) --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/*.deb
	cd $(DEB_BUILD) && cpack -G DEB

# The packages installed with apt-get, each program run from /usr/bin
# against the build's, then purged (tests/deb/run.sh; root or sudo).
test-deb: build deb
	@sh tools/deps.sh deb-check
	sh tests/deb/run.sh $(BUILD) $(DEB_BUILD)

# The source tarball tulve-$(VERSION).tar.gz of the commit checked out, the
# same bytes every time; a tree with uncommitted changes is refused.
dist:
	sh tools/dist.sh $(VERSION) tulve-$(VERSION).tar.gz

# The tarball made twice in a fresh clone, refused for a changed tree, and
# built and tested unpacked (tests/dist/run.sh).
test-dist:
	sh tests/dist/run.sh

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-bench $(BUILD)-wasm \
	  $(WINDOWS_BUILD) tulve-*-win64.zip $(DEB_BUILD) tulve-*.tar.gz
