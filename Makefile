# Velmora: the two commands of the README, and a few more.
#   make demo     install what is needed, build, render the demo signals and measure them
#   make test     install what is needed, build, run every test
#   make bench    build and run the benchmarks
#   make install  copy the VST3 bundle into ~/.vst3
#   make windows  cross-build the 64-bit Windows module and programs (MinGW-w64) into $(WBUILD)

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

# The Windows build lives inside the native build tree, which provides its build-time programs.
WBUILD     ?= $(BUILD)/windows
WTOOLCHAIN  = cmake/toolchains/x86_64-w64-mingw32.cmake
WTARGETS    = Velmora_VST3 velmora-render velmora-module-check velmora-editor-host
# What `make test` needs to build and check the Windows side (installed by scripts/install-deps.sh).
WINDOWS_TOOLS_PRESENT = command -v x86_64-w64-mingw32-g++-posix >/dev/null && test -x /usr/lib/wine/wine64

RENDER  = $(BUILD)/tools/velmora-render
BUNDLE  = $(BUILD)/Velmora_artefacts/Release/VST3/Velmora.vst3
DEMO    = $(BUILD)/demo

.PHONY: all deps configure build test demo bench install clean windows

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# With the cross toolchain present, the Windows build comes first: the native test suite checks
# it under Wine.
test: build
	@if $(WINDOWS_TOOLS_PRESENT); then $(MAKE) --no-print-directory windows; \
	else echo "test: no MinGW-w64 toolchain or Wine: the Windows build and its checks are left out"; fi
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j 1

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

install: build
	mkdir -p $(HOME)/.vst3
	rm -rf $(HOME)/.vst3/Velmora.vst3
	cp -r $(BUNDLE) $(HOME)/.vst3/

# The artwork generator and resource compiler run during the cross build: they come from the
# native build. libpng and libjpeg for Windows are built once into $(WBUILD)/deps.
windows: configure
	cmake --build $(BUILD) -j $(JOBS) --target velmora_artwork velmora_resource_compiler
	bash scripts/build-windows-deps.sh $(WBUILD)/deps $(WTOOLCHAIN)
	cmake -S . -B $(WBUILD) -DCMAKE_TOOLCHAIN_FILE=$(abspath $(WTOOLCHAIN)) -DCMAKE_BUILD_TYPE=Release \
	    -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF \
	    -DVELMORA_WINDOWS_DEPS=$(abspath $(WBUILD))/deps -DVELMORA_HOST_TOOLS=$(abspath $(BUILD))/VelmoraHostTools.cmake
	cmake --build $(WBUILD) -j $(JOBS) --target $(WTARGETS)

clean:
	rm -rf $(BUILD)
