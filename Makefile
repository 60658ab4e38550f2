# Velmora: the two commands of the README, and a few more.
#   make demo     install what is needed, build, render the demo signals and measure them
#   make test     install what is needed, build, run every test
#   make bench    build and run the benchmarks
#   make install  copy the VST3 bundle into ~/.vst3

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

RENDER  = $(BUILD)/tools/velmora-render
BUNDLE  = $(BUILD)/Velmora_artefacts/Release/VST3/Velmora.vst3
DEMO    = $(BUILD)/demo

.PHONY: all deps configure build test demo bench install clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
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

clean:
	rm -rf $(BUILD)
