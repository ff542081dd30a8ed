# Tamsel / Pellory: the two commands of the quick start and their helpers.
#   make run    build the firmware and the release simulator, run Pellory on it
#   make test   build everything and run every test
# Both install the Debian packages they need first (make deps). `make help`
# lists every target: the text after "##" on each target's line.
# Builds are quiet: one line per image built, the whole log in build/log/
# (V=1 shows it as it goes).

SHELL := /bin/bash
# The builds' own makes run below this one: no "Entering directory" lines.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
RUN_MS ?= 3500
ARGS ?=
# make sim's image; Pellory unless another is named.
IMAGE ?= $(PELLORY)
FUZZ_SECONDS ?= 60

# Every Debian package the builds, tools and tests use; nodejs and npm too
# when no npm is on PATH (a Node.js installed otherwise brings its own, and
# Debian's npm would conflict with it).
DEPS := cmake make g++ pkg-config \
        gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib \
        googletest libgtest-dev libgmock-dev \
        libunicorn-dev libcapstone-dev libelf-dev libdw-dev lcov python3 \
        libpng-dev libfreetype-dev fonts-dejavu-core libyaml-cpp-dev \
        clang-14 libclang-rt-14-dev valgrind \
        doxygen qemu-system-arm \
        gdb-multiarch openocd stlink-tools \
        clang-format-14 \
        libboost-dev nlohmann-json3-dev chromium

# Every target of this file: none of them is a file.
.PHONY: help all deps firmware firmware-tree image host sim-release run sim fuzz-build test fuzz fonts docs clean bench \
        canvas-demo figures-canvas button-demo figures-button tft-demo figures-tft figures-dma figures-buses figures-serial figures-template \
        figures-print flash debug debug-board soak figures-board figures-sim figures-hour figures-conformance \
        figures-build figures-first-run figures-core figures-gdb figures-view figures-timers figures-system figures-analog \
        figures-test figures-streaming figures-scenario figures-profile coverage format format-check view

FIRMWARE_DIR := build/firmware
HOST_DIR := build/host
FUZZ_DIR := build/fuzz
BOARDSIM := $(HOST_DIR)/tools/boardsim/boardsim
PELLORY := $(FIRMWARE_DIR)/pellory.elf
# The demos run the optimised simulator, built alone: a first run in seconds.
RELEASE_DIR := build/host-release
SIM := $(RELEASE_DIR)/tools/boardsim/boardsim
QUIET_BUILD := bash tools/make/quiet_build.sh
# $(call build_images,TARGET...): those firmware images alone, quietly.
build_images = $(QUIET_BUILD) firmware cmake --build --preset firmware --parallel $(JOBS) $(addprefix --target ,$(1))

help: ## this list
	@echo "make TARGET [VARIABLE=value ...]; the quick start is make run, then make test"
	@awk -F ':[^#]*## ' '/^[a-z][a-z0-9-]*:.*## / { printf "  %-20s %s\n", $$1, $$2 }' $(firstword $(MAKEFILE_LIST))

all: firmware host ## the firmware and the host tree

# Installs what is missing; as root directly, otherwise through sudo. Without
# sudo it stops with the command for root to run. The check runs once per
# package list: a stamp under build/ named by the list's hash remembers it,
# so repeat builds ask dpkg nothing (a changed DEPS list checks again).
DEPS_STAMP := build/.deps-$(shell echo '$(DEPS)' | sha1sum | cut -c1-12)
deps: $(DEPS_STAMP) ## install the Debian packages of DEPS that are missing
$(DEPS_STAMP):
	@missing=$$(for pkg in $(DEPS); do \
	    dpkg-query -W -f='$${Status}' $$pkg 2>/dev/null | grep -q 'install ok installed' || echo $$pkg; \
	done); \
	command -v npm > /dev/null || missing="$$missing nodejs npm"; \
	if [ -n "$$missing" ]; then \
	    if [ "$$(id -u)" -eq 0 ]; then sudo=""; \
	    elif command -v sudo > /dev/null; then sudo="sudo"; \
	    else echo "Missing Debian packages and no sudo; as root, run: apt-get install --no-install-recommends" $$missing >&2; \
	        exit 1; fi; \
	    echo "Installing:" $$missing; \
	    $$sudo apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	@mkdir -p build && rm -f build/.deps-* && touch $@

# A build tree configured with another toolchain file keeps that file's
# flags in its cache: configure it afresh when the file's hash changes.
firmware-tree: deps ## configure build/firmware (no build)
	@hash=$$(sha1sum cmake/arm-none-eabi.cmake | cut -d' ' -f1); \
	if [ "$$(cat $(FIRMWARE_DIR)/.toolchain-hash 2>/dev/null)" != "$$hash" ]; then fresh=--fresh; fi; \
	cmake --preset firmware $$fresh > /dev/null && echo "$$hash" > $(FIRMWARE_DIR)/.toolchain-hash

firmware: firmware-tree ## build every firmware image (build/firmware)
	@$(QUIET_BUILD) firmware cmake --build --preset firmware --parallel $(JOBS)

host: deps ## build the host tree with the sanitizers: the tests, the tools (build/host)
	@cmake --preset host > /dev/null
	@$(QUIET_BUILD) --summary host cmake --build --preset host --parallel $(JOBS)

# The simulator alone from the optimised build (host-release), for the demos.
sim-release: deps ## build the optimised simulator alone (build/host-release)
	@cmake --preset host-release > /dev/null
	@$(QUIET_BUILD) sim-release cmake --build --preset host-release --target boardsim --parallel $(JOBS)

# Pellory on the simulated board: the serial lines with their simulated
# time and the indicator pins as they change (README, "What you should see").
RUN_ARGS = --until-ms $(RUN_MS) --timestamps --pins PC6,PC13
run: firmware-tree sim-release ## build Pellory and the simulator, run it for RUN_MS (3500) ms
	@$(call build_images,pellory)
	@if [ -x $(SIM) ]; then \
	    $(SIM) $(RUN_ARGS) $(PELLORY); \
	else \
	    arm-none-eabi-size $(PELLORY); \
	    arm-none-eabi-objdump -s -j .isr_vector $(PELLORY) | head -8; \
	fi

# The simulator with your own arguments on IMAGE (Pellory's by default):
# make sim ARGS="--until-ms 500" IMAGE=path/to/image.elf. Without a stop
# option the simulator says how it ends (Ctrl-C) and runs until then.
sim: image sim-release ## the simulator with ARGS on IMAGE (Pellory's by default)
	@$(SIM) $(ARGS) $(IMAGE)

fuzz-build: deps ## build the fuzz targets with clang and libFuzzer (build/fuzz)
	@cmake --preset fuzz > /dev/null
	@$(QUIET_BUILD) --summary fuzz cmake --build --preset fuzz --parallel $(JOBS)

# The fuzzers' short runs first, then every host test (its summary last).
test: firmware host fuzz-build ## build everything and run every test
	ctest --preset fuzz --parallel $(JOBS)
	ctest --preset host --parallel $(JOBS)

# Each fuzz target for FUZZ_SECONDS, from its committed corpus; new inputs
# and crashes land in build/fuzz/found/<name>/, each run's log in
# build/fuzz/found/<name>.log. Ends with a "figure:" line per target: its
# executions per second (libFuzzer's average_exec_per_sec).
fuzz: fuzz-build ## each fuzz target for FUZZ_SECONDS (60) s from its corpus
	@set -eo pipefail; \
	figures=(); \
	for target in $(FUZZ_DIR)/tests/fuzz/*_fuzz; do \
	    name=$$(basename $$target _fuzz); \
	    found=$(FUZZ_DIR)/found/$$name; \
	    mkdir -p $$found tests/fuzz/corpus/$$name; \
	    echo "== $$name ($(FUZZ_SECONDS) s)"; \
	    $$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	        -artifact_prefix=$$found/ $$found tests/fuzz/corpus/$$name \
	        2>&1 | tee $$found.log; \
	    rate=$$(sed -n 's/^stat::average_exec_per_sec: *//p' $$found.log); \
	    figures+=("figure: fuzz $$name = $$rate exec/s"); \
	done; \
	printf '%s\n' "$${figures[@]}"

# Rewrites the committed font tables in the source tree: Library/Src/glcdfont.h
# from its glyph source, Library/Inc/Fonts/DejaVuSans*.h from fonts-dejavu-core.
fonts: deps ## rewrite the committed font tables from their sources
	cmake --preset host > /dev/null
	cmake --build --preset host --target fonts

# The API reference of Library/Inc and Device/Stm32F4xx/Inc as HTML in
# build/docs/html, from docs/Doxyfile; a Doxygen warning fails it.
docs: deps ## the API reference in build/docs/html (a Doxygen warning fails it)
	@rm -rf build/docs/html && mkdir -p build/docs
	doxygen docs/Doxyfile
	@echo "API reference: build/docs/html/index.html"

clean: ## remove build/
	rm -rf build

# The whole tree in the house style (.clang-format); format-check changes
# nothing and fails on the first file that is not. Generated font tables are
# kept as their generators write them (.clang-format-ignore).
FORMAT_FILES = $(shell git ls-files '*.c' '*.cpp' '*.h' '*.hpp' | grep -v -x -f .clang-format-ignore)
format: deps ## apply clang-format-14 to the tree
	clang-format-14 -i $(FORMAT_FILES)

format-check: deps ## fail on the first file clang-format-14 would change
	clang-format-14 --dry-run --Werror $(FORMAT_FILES)

# Every figure in one table, also written to build/bench/ (report.json and
# report.txt); the source tree is left as it was. BASE=<revision> adds the
# simulator figures of that revision's release simulator, built in a worktree
# at build/bench-base, on the same images.
BASE ?=
ifneq ($(filter bench figures-sim,$(MAKECMDGOALS)),)
ifneq ($(BASE),)
ifeq ($(shell git rev-parse --verify --quiet '$(BASE)^{commit}'),)
$(error BASE=$(BASE) is not a revision of this repository)
endif
endif
endif
bench: firmware host ## every figure in one report (build/bench/report.txt), its summary first
	BASE='$(BASE)' bash bench/run.sh

# The canvas demo pages (shapes in four rotations, text) as PNG files, from
# the optimised build.
CANVAS_OUT ?= build/canvas-demo
canvas-demo: deps ## the canvas demo pages as PNG files in CANVAS_OUT (build/canvas-demo)
	@cmake --preset host-release > /dev/null
	@$(QUIET_BUILD) canvas-demo cmake --build --preset host-release --target canvas_demo --parallel $(JOBS)
	@mkdir -p $(CANVAS_OUT)
	$(RELEASE_DIR)/tools/canvas_demo/canvas_demo $(CANVAS_OUT)

# Canvas figures: instructions under callgrind on the host-release build.
figures-canvas: deps ## canvas figures: instructions under callgrind
	cmake --preset host-release > /dev/null
	cmake --build --preset host-release --target canvas_figures --parallel $(JOBS)
	bash tools/canvas_demo/figures.sh build/host-release/tools/canvas_demo/canvas_figures

# The button demo on the simulated board, pressed as examples/button/presses.txt
# says (a bouncing click, a double and a triple click, a hold with steps, a
# click then a hold): its serial lines with their simulated time.
BUTTON_DEMO := $(FIRMWARE_DIR)/examples/button/button.elf
button-demo: firmware-tree sim-release ## the button demo pressed as examples/button/presses.txt says
	@$(call build_images,button)
	@$(SIM) --until-ms 6000 --timestamps --script examples/button/presses.txt $(BUTTON_DEMO)

# SButton figures on the target, measured in the button demo image on the simulator.
figures-button: firmware host ## SButton figures in the button demo on the simulator
	$(HOST_DIR)/tools/button_figures/button_figures $(BUTTON_DEMO)

# The display demo on the simulated board: its serial lines with their
# simulated time, and the panel's pictures under build/tft-demo/: tft-<ms>.png
# at the time each page is shown (examples/tft/demo_schedule.h: page k from
# 750 + 500 k ms), tft.png at the end.
TFT_DEMO := $(FIRMWARE_DIR)/examples/tft/tft.elf
TFT_OUT ?= build/tft-demo
TFT_PAGES_SHOWN := 750,1250,1750,2250,2750,3250,3750
tft-demo: firmware-tree sim-release ## the display demo: its serial lines and the panel's pictures in TFT_OUT
	@$(call build_images,tft)
	@mkdir -p $(TFT_OUT)
	@$(SIM) --until-ms 3900 --timestamps --lcd $(TFT_OUT)/tft.png --lcd-at $(TFT_PAGES_SHOWN) $(TFT_DEMO)
	@echo "pictures: $(TFT_OUT)/tft-{$(TFT_PAGES_SHOWN)}.png and $(TFT_OUT)/tft.png"

# Graphics timings on the target: the display probe's drawing operations at
# rotation 1 in simulated microseconds at 168 MHz beside their bus limits,
# and the display demo image's flash and static RAM, by the simulator's
# cycle model.
figures-tft: firmware host ## graphics timings and the display demo's sizes
	cmake --build --preset host --target tft_figures --parallel $(JOBS)
	$(HOST_DIR)/tests/board/tft_figures $(FIRMWARE_DIR)
	@bash bench/sizes.sh --image "tft demo" $(TFT_DEMO)

# DMA figures by the simulator's cycle model: a 64 KB copy by DMA2 beside
# the core's copy loops and the bus limit, USART1's line use sending 4 KB
# through DMA, the display probe's fillScreen pushed by DMA beside its bus
# limit.
figures-dma: firmware host ## DMA copies, USART line use through DMA and the display fill by DMA against their bus limits
	cmake --build --preset host --target dma_figures sim_images --parallel $(JOBS)
	$(HOST_DIR)/tests/board/dma_figures $(FIRMWARE_DIR) $(HOST_DIR)/tests/sim/images

# Serial bus figures by the simulator's cycle model: SPI1 reading 4 KB from
# the board's flash at 42 MHz and I2C1 reading 4 KB from an EEPROM at
# 400 kHz, by polling and by DMA, against their bus limits.
figures-buses: firmware host ## SPI flash and I2C EEPROM reads against their bus limits
	cmake --build --preset host --target bus_figures sim_images --parallel $(JOBS)
	$(HOST_DIR)/tests/board/bus_figures $(HOST_DIR)/tests/sim/images

# Serial-path figures on the simulator: handler instructions per byte sent
# and per byte received, Pellory's println instructions, a 4 KB burst's line use, delayMicroseconds
# after calibration (image sizes come from bench/sizes.sh).
figures-serial: firmware host ## the serial path's instructions and line use
	cmake --build --preset host --target serial_figures --parallel $(JOBS)
	$(HOST_DIR)/tests/board/serial_figures $(FIRMWARE_DIR)

# The template application (examples/app-template) built from this checkout
# as a project of its own, in build/app-template: its flash and static RAM.
figures-template: deps ## the template application's flash and RAM
	@cmake -S examples/app-template -B build/app-template -DTAMSEL_SOURCE_DIR=$(CURDIR) > /dev/null
	@cmake --build build/app-template --parallel $(JOBS) > /dev/null
	@bash bench/sizes.sh --image "app-template (168 MHz, USART2 echo, key, LED, float print)" build/app-template/app.elf

# print(double, digits) on the simulator: instructions of print(x, 2) and of
# long expansions, the flash it adds to an image, its stack at 255 digits.
figures-print: firmware host ## print(double) on the simulator
	cmake --build --preset host --target print_figures --parallel $(JOBS)
	$(HOST_DIR)/tests/board/print_figures $(FIRMWARE_DIR)

# A real board through an ST-Link (see "On a real board" in README.md):
# IMAGE is the ELF (Pellory's by default), FLASHER openocd or st-flash,
# PROBE_SERIAL picks one probe by its serial number, OPENOCD_GDB_PORT the
# port OpenOCD serves GDB on. Without a probe each ends with one line on
# what to check; the tools' output is in build/board/.
FLASHER ?= openocd
PROBE_SERIAL ?=
OPENOCD_GDB_PORT ?= 3333
# IMAGE alone, when it is an image of build/firmware (its target is its name);
# an image from elsewhere is taken as it is.
IMAGE_TARGET = $(if $(filter $(FIRMWARE_DIR)/%.elf,$(IMAGE)),$(basename $(notdir $(IMAGE))))
image: firmware-tree ## build IMAGE alone (Pellory's by default)
	@$(if $(IMAGE_TARGET),$(call build_images,$(IMAGE_TARGET)))

# make can only end with its own status 2 when a recipe fails: one line
# names the script's status and what it means (tools/make/flash_status.sh);
# run tools/board/flash.sh directly where the status itself matters.
flash: image ## program IMAGE into a real board through an ST-Link (FLASHER, PROBE_SERIAL)
	@bash tools/make/flash_status.sh bash tools/board/flash.sh flash '$(IMAGE)' --flasher '$(FLASHER)' --serial '$(PROBE_SERIAL)'

# IMAGE (Pellory's by default) on the simulated board with its GDB server on
# 127.0.0.1:GDB_PORT, and gdb-multiarch attached with the image's symbols,
# stopped at main; ARGS go to the simulator (make debug ARGS="--until-ms 5000").
GDB_PORT ?= 3333
debug: image sim-release ## IMAGE on the simulator with its GDB server and gdb-multiarch attached
	@bash tools/boardsim/debug.sh '$(SIM)' '$(IMAGE)' '$(GDB_PORT)' $(ARGS)

# IMAGE (Pellory's by default) on the simulated board, shown as a page on
# http://127.0.0.1:VIEW_PORT/ (README, "Seeing the board"); ARGS go to the
# simulator (make view IMAGE=build/firmware/examples/tft/tft.elf).
VIEW_PORT ?= 8407
view: image sim-release ## IMAGE on the simulator, shown as a page on http://127.0.0.1:VIEW_PORT/
	@$(SIM) --view=127.0.0.1:$(VIEW_PORT) $(ARGS) $(IMAGE)

# OpenOCD's GDB server and gdb-multiarch with IMAGE's symbols, run to main.
debug-board: image ## OpenOCD's GDB server on a real board and gdb-multiarch attached
	@bash tools/board/flash.sh debug '$(IMAGE)' --serial '$(PROBE_SERIAL)' --gdb-port '$(OPENOCD_GDB_PORT)'

# Soak and fault runs of the real images: 100 passes of Pellory with every
# line checked (crystal, no crystal, PLL that never locks), the receive flood,
# SysTick preempted at every tick, and the stack with handlers nested at
# their worst. make test runs the same with 4 passes. Then Pellory's long
# runs on the release simulator (tests/long/long_runs.sh, about 4 minutes):
# flat memory from 5 to 60 simulated seconds, 20 simulated minutes to a
# clean end.
SOAK_PASSES ?= 100
soak: firmware host sim-release ## the soak and fault runs at 100 passes, then the long runs
	TAMSEL_SOAK_PASSES=$(SOAK_PASSES) $(HOST_DIR)/tests/board/board_tests \
	    --gtest_filter='Pellory/Soak.*:Robustness.*'
	bash tests/long/long_runs.sh $(SIM) $(PELLORY)

figures-board: firmware host ## the soak runs' figures
	@$(HOST_DIR)/tests/board/board_tests --gtest_filter='Pellory/Soak.*:Robustness.*' | grep '^figure: '

# Simulator speed against the bare engine and QEMU, on bench.elf's kernels
# (compute-bound, and on the board at 168 MHz) and Pellory's main loop, as
# ratios within interleaved rounds (bench/sim_figures.sh; ROUNDS=5), for this
# tree and, with BASE=<revision>, for that revision's simulator.
figures-sim: firmware sim-release ## the simulator's speed against the bare engine and QEMU
	cmake --build --preset host-release --target bare_engine --parallel $(JOBS) > /dev/null
	@sims=("$$(git describe --always --dirty)" $(SIM)); \
	if [ -n '$(BASE)' ]; then \
	    base=$$(JOBS=$(JOBS) bash bench/base_sim.sh '$(BASE)' build/bench-base) || exit 1; \
	    sims+=("$(BASE) ($$(git rev-parse --short '$(BASE)^{commit}'))" "$$base"); fi; \
	bash bench/sim_figures.sh "$${sims[@]}"

# Pellory for an hour of simulated time on the release simulator (about 9
# minutes): its peak resident memory and the engine's work on code.
figures-hour: firmware sim-release ## an hour of Pellory: peak memory, translations (slow)
	@$(SIM) --until-ms 3600000 --stats --serial USART1=none $(PELLORY) 2>&1 > /dev/null | awk ' \
	    /peak resident memory/ { print "figure: Pellory for 3600 simulated s: peak resident memory = " $$5 " MB (budget <= 100)" } \
	    /full flushes/ { gsub(/,/, ""); print "figure: Pellory for 3600 simulated s: translations = " $$3 " blocks"; \
	        print "figure: Pellory for 3600 simulated s: full flushes of the code buffer = " $$10 " flushes (budget <= 0)" } \
	    /host .* s, core/ { gsub(/,/, ""); print "figure: Pellory for 3600 simulated s: host time = " $$6 " s" }'

# What the MPU's checks and sleep cost the simulator (bench/core_figures.sh).
figures-core: firmware sim-release ## what the MPU's checks and sleep cost the simulator
	@bash bench/core_figures.sh $(SIM)

# What the timers cost the simulator (bench/timer_figures.sh), and the
# cycles from a timer's update event to its handler's first instruction.
figures-timers: firmware sim-release host ## what the timers cost the simulator, and their latency
	@bash bench/timer_figures.sh $(SIM)
	@$(HOST_DIR)/tests/sim/sim_timer_test --gtest_filter='TimerImage.UpdateToHandlerLatency' | grep '^figure: '

# What the ADC costs the simulator (bench/analog_figures.sh): one simulated
# second of continuous conversions with DMA and polled, against the ADC off.
figures-analog: firmware sim-release ## what the ADC costs the simulator: conversions by DMA and polled
	@bash bench/analog_figures.sh $(SIM)

# The system blocks on the optimised simulator: cycles from a pin's edge to
# its EXTI handler against the entry latency; host time per simulated second
# of an RTC wake-up each second in stop mode against polling.
figures-system: deps ## the system blocks' latencies and stop mode's host time
	cmake --preset host-release > /dev/null
	cmake --build --preset host-release --target system_figures --parallel $(JOBS)
	@build/host-release/tests/sim/system_figures

# Conformance probe lines that agree with the reference (the architecture's
# value), on QEMU for now; the probe images come from the host build.
figures-conformance: deps ## conformance probe lines that agree with the reference
	cmake --preset host > /dev/null
	cmake --build --preset host --target conformance_probes boardsim --parallel $(JOBS)
	@bash tests/conformance/figures.sh $(HOST_DIR)/tests/conformance/probes qemu
	@bash tests/conformance/figures.sh $(HOST_DIR)/tests/conformance/probes boardsim $(BOARDSIM)

# The simulator's speed on Pellory under the GDB server with a client
# attached (no point, four breakpoints outside the hot loop, a watchpoint on
# a RAM word) against the same run without the server.
figures-gdb: firmware ## the simulator's speed under the GDB server
	cmake --preset host-release > /dev/null
	cmake --build --preset host-release --target gdb_figures --parallel $(JOBS)
	$(RELEASE_DIR)/tests/debug/gdb_figures $(PELLORY)

# What boardsim --scenario costs: a one-minute scenario against the same run
# without it, and a suite of 16 with -j 1 and -j 4 (bench/scenario_figures.sh).
figures-scenario: firmware sim-release ## what --scenario costs: a scenario and suites of 16
	@bash bench/scenario_figures.sh $(SIM) $(PELLORY) 4

# What one page attached at 30 frames a second costs the release simulator
# on Pellory and the display demo (against the same runs without the view,
# interleaved), and a click's way to the firmware in host time; headless
# Chromium with the host build's playwright-core.
figures-view: firmware sim-release host ## what one page attached costs the simulator
	@BOARDSIM=$(SIM) TAMSEL_FIRMWARE_DIR=$(FIRMWARE_DIR) VIEW_NODE_MODULES=$(HOST_DIR)/web/node_modules \
	    node tests/view/browser/figures.mjs

# The library's firmware code as the project's board tests and scenarios
# run it (tools/profile/coverage.sh): an lcov tracefile and genhtml's
# report in build/coverage/html/index.html, with the branches.
COVERAGE_OUT ?= build/coverage
coverage: firmware host sim-release ## line coverage of the library's firmware code in COVERAGE_OUT (build/coverage)
	@bash tools/profile/coverage.sh $(SIM) $(HOST_DIR)/tests/board/board_tests $(FIRMWARE_DIR) $(COVERAGE_OUT)

# What --profile and --coverage cost the release simulator, against runs
# without them in the same rounds (bench/profile_figures.sh), and the line
# coverage make coverage reports.
figures-profile: firmware host sim-release ## what --profile and --coverage cost the simulator
	@bash bench/profile_figures.sh $(SIM) $(FIRMWARE_DIR)
	@bash tools/profile/coverage.sh $(SIM) $(HOST_DIR)/tests/board/board_tests $(FIRMWARE_DIR) $(COVERAGE_OUT) | \
	    grep '^figure: '

figures-build: deps ## the builds' own figures
	@bash bench/build_figures.sh

# What the simulator's streamed outputs cost: the button demo's peak memory
# for 10 simulated minutes with --trace and --vcd, and Pellory's time with
# --vcd against without, in interleaved rounds (about 4 minutes).
figures-streaming: firmware sim-release ## the peak memory and the cost of streamed outputs (slow)
	@bash bench/streaming_figures.sh $(SIM) $(PELLORY) $(BUTTON_DEMO) examples/button/presses.txt

# make test from a fresh clone of this commit, on every core and on 2 (slow).
figures-test: deps ## how long make test takes from a fresh clone, all cores and 2 (slow)
	@bash bench/test_time.sh

# make run from a fresh clone of this commit, with 16 and with 2 jobs (slow).
figures-first-run: deps ## make run from a fresh clone, 16 and 2 jobs (slow)
	@bash bench/first_run.sh
