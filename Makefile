# Velmora: the two commands of the README, and a few more.
#   make demo     install what the demo needs, build, render the demo signals and measure them
#   make test     install what the tests need, build, run every test
#   make bench    build and run the benchmarks
#   make install  build and copy the VST3 bundle into ~/.vst3, the LV2 bundle into ~/.lv2 and
#                 velmora-render into $(PREFIX)/bin (PREFIX=~/.local unless given; VST3DIR and
#                 LV2DIR move the bundles, e.g. to /usr/local/lib/vst3 and /usr/local/lib/lv2)
#   make windows  cross-build the 64-bit Windows module and programs (MinGW-w64) into $(WBUILD)
#   make test-sanitize  build everything with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
#   make fuzz SECONDS=N fuzz the saved state for N seconds (in the sanitizer build); FUZZ_SEED=S
#                       repeats a run (0, the default, draws a new seed)
#   make test-tsan      run the threading test built with ThreadSanitizer
#   make test-scalar    build the engine without SIMD (VELMORA_NO_SIMD) and run its tests
#   make format-check   check that the sources are formatted as .clang-format says (make format applies it)
#   make web            build the browser page (WebAssembly engine, player, converter) into $(WEB)
#   make serve-web      serve that page on http://127.0.0.1:$(WEB_PORT)/ only
#   make test-web       the browser build's tests: WebAssembly against native, the page in headless Chromium
#   make bench-web      the WebAssembly engine against the native one, CPU per second of audio

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= $(HOME)/.local
VST3DIR    ?= $(HOME)/.vst3
LV2DIR     ?= $(HOME)/.lv2

# The package groups of scripts/install-deps.sh that each entry point installs (all of them for
# `make deps` alone); a tree configured for the first time leaves out the tests and the
# benchmarks, whose packages the demo does not need, unless the entry point asks for them. A tree
# keeps what it was configured with.
DEPS              = demo test windows bench sanitize format web
CONFIGURE_OPTIONS =
FRESH_OPTIONS     = $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF)

demo build install: DEPS = demo
test: DEPS = demo test windows bench web
test: CONFIGURE_OPTIONS = -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=ON
bench: DEPS = demo bench web
bench: CONFIGURE_OPTIONS = -DVELMORA_BUILD_BENCH=ON
windows: DEPS = demo windows
sanitize-build test-sanitize fuzz test-tsan: DEPS = demo test sanitize
format-check format: DEPS = format
web serve-web: DEPS = web
test-web bench-web: DEPS = demo test web
test-web bench-web: CONFIGURE_OPTIONS = -DVELMORA_BUILD_TESTS=ON

# The Windows build lives inside the native build tree, which provides its build-time programs.
WBUILD     ?= $(BUILD)/windows
WTOOLCHAIN  = cmake/toolchains/x86_64-w64-mingw32.cmake
WTARGETS    = Velmora_VST3 velmora-render velmora-module-check velmora-editor-host
# What `make test` needs to build and check the Windows side (installed by scripts/install-deps.sh).
WINDOWS_TOOLS_PRESENT = command -v x86_64-w64-mingw32-g++-posix >/dev/null && test -x /usr/lib/wine/wine64

RENDER  = $(BUILD)/tools/velmora-render
BUNDLE  = $(BUILD)/Velmora_artefacts/Release/VST3/Velmora.vst3
LV2BUNDLE = $(BUILD)/Velmora_artefacts/Release/LV2/Velmora.lv2
DEMO    = $(BUILD)/demo

# The instrumented builds: clang, optimised lightly with line tables, without the benchmarks and
# the Windows checks; the artwork tools come from the native build.
SBUILD     ?= $(BUILD)/sanitize
TBUILD     ?= $(BUILD)/tsan
SCBUILD    ?= $(BUILD)/scalar
SECONDS    ?= 60
FUZZ_SEED  ?= 0
INSTRUMENTED = -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DVELMORA_BUILD_BENCH=OFF -DVELMORA_WINDOWS_CHECKS=OFF -DVELMORA_HOST_TOOLS=$(abspath $(BUILD))/VelmoraHostTools.cmake
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
    LSAN_OPTIONS=suppressions=$(abspath tests/sanitizers/lsan.supp):print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV = TSAN_OPTIONS="suppressions=$(abspath tests/sanitizers/tsan.supp) halt_on_error=1 second_deadlock_stack=1"

# The browser page: the engine compiled by Debian's emscripten (which needs Debian's Node modules
# on NODE_PATH), the page's scripts bundled from npm packages pinned by web/package-lock.json.
WEB        ?= $(BUILD)/web
WEBWASM    ?= $(BUILD)/web-wasm
WEB_PORT   ?= 8528
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs

.PHONY: web web-build serve-web test-web web-tests bench-web
.PHONY: all deps configure build native-build test demo bench install install-files clean windows windows-build host-tools sanitize-build test-sanitize sanitize-tests fuzz fuzz-run test-tsan tsan-run test-scalar format-check format

all: build

deps:
	bash scripts/install-deps.sh $(DEPS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(FRESH_OPTIONS) $(CONFIGURE_OPTIONS) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# With the cross toolchain present, the Windows build is made too (the native test suite checks
# it under Wine), side by side with the rest of the native build once the artwork tools it borrows
# are built: most of either is linking, one program at a time. Tests that need the display take
# turns; the others run beside them.
test: host-tools web
	@if $(WINDOWS_TOOLS_PRESENT); then $(MAKE) --no-print-directory -j 2 native-build windows-build; \
	else echo "test: no MinGW-w64 toolchain or Wine: the Windows build and its checks are left out"; \
	     $(MAKE) --no-print-directory native-build; fi
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $$(( $(JOBS) + 1 ))
	$(MAKE) --no-print-directory web-tests

native-build:
	cmake --build $(BUILD) -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target velmora-render velmora-demo-signal
	$(BUILD)/tools/velmora-demo-signal $(DEMO)
	$(RENDER) $(DEMO)/tone-440.wav $(DEMO)/tone-440-velmora.wav
	$(RENDER) $(DEMO)/chord.wav $(DEMO)/chord-velmora.wav
	@echo
	@echo "Before:"; $(RENDER) --analyse $(DEMO)/tone-440.wav
	@echo "After:";  $(RENDER) --analyse $(DEMO)/tone-440-velmora.wav
	@echo
	@echo "The renders are in $(DEMO)/ (expected: 440 Hz becomes about 443.99 Hz)."

bench: configure
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/velmora_*_bench; do echo "== $$b"; $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; done
	$(MAKE) --no-print-directory bench-web

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target Velmora_VST3 Velmora_LV2 velmora-render
	$(MAKE) --no-print-directory install-files

# The copying alone, from a build made before (tests/install runs it into a scratch HOME and PREFIX).
# The installed velmora-render, finding no build tree beside it, loads ~/.vst3/Velmora.vst3, or
# the one in /usr/local/lib/vst3 or /usr/lib/vst3.
install-files:
	mkdir -p "$(VST3DIR)" "$(LV2DIR)" "$(PREFIX)/bin"
	rm -rf "$(VST3DIR)/Velmora.vst3" "$(LV2DIR)/Velmora.lv2"
	cp -r "$(BUNDLE)" "$(VST3DIR)/"
	cp -r "$(LV2BUNDLE)" "$(LV2DIR)/"
	install -m 755 "$(RENDER)" "$(PREFIX)/bin/velmora-render"
	@echo "installed $(VST3DIR)/Velmora.vst3, $(LV2DIR)/Velmora.lv2 and $(PREFIX)/bin/velmora-render"

# The artwork generator and resource compiler run during the cross build: they come from the
# native build. libpng and libjpeg for Windows are built once into $(WBUILD)/deps.
windows: host-tools windows-build

windows-build:
	bash scripts/build-windows-deps.sh $(WBUILD)/deps $(WTOOLCHAIN)
	cmake -S . -B $(WBUILD) -DCMAKE_TOOLCHAIN_FILE=$(abspath $(WTOOLCHAIN)) -DCMAKE_BUILD_TYPE=Release \
	    -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF \
	    -DVELMORA_WINDOWS_DEPS=$(abspath $(WBUILD))/deps -DVELMORA_HOST_TOOLS=$(abspath $(BUILD))/VelmoraHostTools.cmake
	cmake --build $(WBUILD) -j $(JOBS) --target $(WTARGETS)

host-tools: configure
	cmake --build $(BUILD) -j $(JOBS) --target velmora_artwork velmora_resource_compiler

# One build serves the sanitizer run and the fuzzer: AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer's coverage on every target.
sanitize-build: host-tools
	cmake -S . -B $(SBUILD) $(INSTRUMENTED) -DVELMORA_SANITIZE=address,undefined -DVELMORA_BUILD_FUZZ=ON
	cmake --build $(SBUILD) -j $(JOBS)

test-sanitize: sanitize-build sanitize-tests

# The tests alone, in a sanitizer build made before.
sanitize-tests:
	cd $(SBUILD) && $(SANITIZER_ENV) xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $$(( $(JOBS) + 1 ))

# The corpus grows in the build tree, seeded from tests/fuzz/corpus; an input that fails is written
# to tests/fuzz/regressions, where the processor tests pick it up once it is committed.
fuzz: sanitize-build fuzz-run

# The fuzzer alone, in a sanitizer build made before.
fuzz-run:
	mkdir -p $(SBUILD)/fuzz/state tests/fuzz/regressions/state
	$(SANITIZER_ENV) $(SBUILD)/tests/fuzz/velmora_state_fuzzer -max_total_time=$(SECONDS) -seed=$(FUZZ_SEED) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=tests/fuzz/regressions/state/ \
	    $(SBUILD)/fuzz/state tests/fuzz/corpus/state tests/fuzz/regressions/state

# The editor animating, audio on another thread and automation on a third, under ThreadSanitizer.
test-tsan: host-tools tsan-run

# The ThreadSanitizer build and test alone, with the artwork tools of a native build made before.
tsan-run:
	cmake -S . -B $(TBUILD) $(INSTRUMENTED) -DVELMORA_SANITIZE=thread
	cmake --build $(TBUILD) -j $(JOBS) --target velmora_thread_tests
	$(TSAN_ENV) xvfb-run -a -s "-screen 0 1280x1024x24" $(TBUILD)/tests/editor/velmora_thread_tests

# The engine's portable scalar path and its tests (no JUCE is built for them).
# The project's own C++ sources against .clang-format.
FORMAT_FILES = git ls-files '*.cpp' '*.h'
format-check: deps
	$(FORMAT_FILES) | xargs clang-format-14 --dry-run --Werror

format: deps
	$(FORMAT_FILES) | xargs clang-format-14 -i

test-scalar:
	cmake -S . -B $(SCBUILD) -DCMAKE_BUILD_TYPE=Release -DVELMORA_NO_SIMD=ON -DVELMORA_BUILD_BENCH=OFF \
	    -DVELMORA_WINDOWS_CHECKS=OFF -DVELMORA_HOST_TOOLS=$(abspath $(BUILD))/VelmoraHostTools.cmake
	cmake --build $(SCBUILD) -j $(JOBS) --target velmora_engine_tests
	$(SCBUILD)/tests/engine/velmora_engine_tests --gtest_brief=1

web: deps web-build

web-build: web/node_modules/.package-lock.json
	$(EMSCRIPTEN_ENV) emcmake cmake -S web/wasm -B $(WEBWASM) -DCMAKE_BUILD_TYPE=Release > /dev/null
	$(EMSCRIPTEN_ENV) cmake --build $(WEBWASM) -j $(JOBS)
	node web/build.mjs $(WEBWASM) $(WEB)

web/node_modules/.package-lock.json: web/package-lock.json
	cd web && npm ci --no-audit --no-fund

serve-web: web
	node web/serve.mjs $(WEB) $(WEB_PORT)

# The native chain and the renderer (with the plug-in it hosts) the tests compare with come from
# the native build.
test-web: configure web
	cmake --build $(BUILD) -j $(JOBS) --target velmora_chain_driver velmora-render Velmora_VST3
	$(MAKE) --no-print-directory web-tests

# The tests alone, one file at a time (each starts its own browser), with the page built before.
web-tests:
	@for t in web/test/*.test.mjs; do echo "== $$t"; BUILD=$(abspath $(BUILD)) node --test $$t || exit 1; done

# The chain against native, the worklet's share of a core while playing, the converter's speed and
# its memory on a two-hour 96 kHz recording (LONG_MINUTES=120; the long file takes about 3 GB of
# disk in the temporary folder, twice over while it converts).
LONG_MINUTES ?= 120
bench-web: configure web
	cmake --build $(BUILD) -j $(JOBS) --target velmora_chain_driver
	BUILD=$(abspath $(BUILD)) node bench/web/engine-bench.mjs
	BUILD=$(abspath $(BUILD)) node bench/web/worklet-bench.mjs
	BUILD=$(abspath $(BUILD)) node bench/web/convert-bench.mjs $(LONG_MINUTES)

clean:
	rm -rf $(BUILD)
