#!/usr/bin/env bash
# Programs an image into a real STM32F407 board through an ST-Link, or starts
# OpenOCD's GDB server and attaches gdb-multiarch to the board
# (`make flash`, `make debug-board`).
#
#   flash.sh flash IMAGE.elf [--flasher openocd|st-flash] [--serial SERIAL] [--log-dir DIR]
#   flash.sh debug IMAGE.elf [--serial SERIAL] [--gdb-port PORT] [--log-dir DIR]
#
# flash: OpenOCD (interface/stlink.cfg, target/stm32f4x.cfg) programs the
# ELF, verifies it and resets the board; with --flasher st-flash, stlink-tools
# write the image's flash bytes (objcopy -O binary) at 0x08000000 and reset.
# debug: OpenOCD serves GDB on PORT (3333), gdb-multiarch attaches with the
# image's symbols, resets and halts the core and runs to main; OpenOCD stops
# when gdb exits.
# --serial picks one probe by its serial number (OpenOCD's `adapter serial`,
# st-flash's --serial); without it the first probe found is used.
#
# The tools' own output goes to DIR/flash.log or DIR/debug.log (DIR is
# build/board by default); on failure one line on standard error says what
# to check and names the log.
# Exit status: 0 done, 1 the probe, the board or the tool failed, 2 usage,
# 3 a tool is missing.
set -u

usage() {
  echo "usage: flash.sh flash|debug IMAGE.elf [--flasher openocd|st-flash] [--serial SERIAL] [--gdb-port PORT] [--log-dir DIR]" >&2
  exit 2
}

[ $# -ge 2 ] || usage
mode=$1
image=$2
shift 2
flasher=openocd
serial=
gdb_port=3333
log_dir=build/board
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --flasher) flasher=$2 ;;
    --serial) serial=$2 ;;
    --gdb-port) gdb_port=$2 ;;
    --log-dir) log_dir=$2 ;;
    *) usage ;;
  esac
  shift 2
done
case $mode in
  flash) what=flash ;;
  debug) what=debug-board ;;
  *) usage ;;
esac
case $flasher in openocd|st-flash) ;; *) echo "$what: FLASHER must be openocd or st-flash, not '$flasher'" >&2; exit 2 ;; esac
[ "$mode" = flash ] || [ "$flasher" = openocd ] || { echo "$what: debugging goes through OpenOCD only (FLASHER=$flasher)" >&2; exit 2; }
case $gdb_port in ''|*[!0-9]*) echo "$what: the GDB port must be a number, not '$gdb_port'" >&2; exit 2 ;; esac

fail() {  # fail STATUS MESSAGE: the one line, naming the log
  echo "$what: $2 (log: $log)" >&2
  exit "$1"
}

need() {
  command -v "$1" > /dev/null || { echo "$what: $1 is not installed (make deps installs it: Debian package $2)" >&2; exit 3; }
}

[ -r "$image" ] || { echo "$what: cannot read the image $image (build it first: make firmware)" >&2; exit 2; }
mkdir -p "$log_dir" || exit 2
log=$log_dir/$mode.log
: > "$log" || exit 2

probe_text() {
  if [ -n "$serial" ]; then echo "no ST-Link probe with serial $serial found"; else echo "no ST-Link probe found"; fi
}
# PROBE_SERIAL is named only where one was given: otherwise it is no cause.
if [ -n "$serial" ]; then
  no_probe_hint="check the USB cable, that the probe shows in 'st-info --probe' and that PROBE_SERIAL matches it"
else
  no_probe_hint="check the USB cable and that the probe shows in 'st-info --probe'"
fi
no_target_hint="the probe answers but the chip does not: check the SWD wires (SWDIO, SWCLK, GND), that the board is powered, and hold RESET while starting if the firmware disabled SWD"

# Why OpenOCD failed, from its log, as one line.
openocd_failure() {
  if grep -qiE 'open failed|no device found|unable to open|could not find|LIBUSB_ERROR' "$log"; then
    fail 1 "$(probe_text): $no_probe_hint"
  elif grep -qiE 'target voltage|init mode failed|Error connecting DP|unable to connect|timed out while waiting for target halted|Cannot identify target' "$log"; then
    fail 1 "$no_target_hint"
  elif grep -qiE 'verify failed|checksum mismatch' "$log"; then
    fail 1 "the flash did not verify after programming: try again, and check the board's supply"
  elif grep -qiE 'couldn.t bind|address already in use' "$log"; then
    fail 1 "port $gdb_port is taken (another OpenOCD or a simulator with --gdb?): free it or pass OPENOCD_GDB_PORT"
  fi
  fail 1 "openocd failed (exit $1)"
}

openocd_args=(-f interface/stlink.cfg)
[ -z "$serial" ] || openocd_args+=(-c "adapter serial $serial")
openocd_args+=(-f target/stm32f4x.cfg)

if [ "$mode" = flash ] && [ "$flasher" = openocd ]; then
  need openocd openocd
  timeout 120 openocd "${openocd_args[@]}" -c "program {$image} verify reset exit" >> "$log" 2>&1
  status=$?
  [ $status -eq 0 ] || openocd_failure $status
  echo "flash: $image programmed, verified and started (openocd; log: $log)"
  exit 0
fi

if [ "$mode" = flash ]; then
  need st-flash stlink-tools
  need arm-none-eabi-objcopy binutils-arm-none-eabi
  bin=$log_dir/$(basename "${image%.elf}").bin
  arm-none-eabi-objcopy -O binary "$image" "$bin" >> "$log" 2>&1 || fail 2 "cannot turn $image into a flash image"
  size=$(stat -c %s "$bin")
  # Everything must lie in the 512 KB of flash from 0x08000000.
  [ "$size" -gt 0 ] && [ "$size" -le 524288 ] || fail 2 "$image does not hold a flash image of 1 byte to 512 KB from 0x08000000 ($size bytes)"
  st_args=()
  [ -z "$serial" ] || st_args+=(--serial "$serial")
  timeout 120 st-flash "${st_args[@]}" --reset write "$bin" 0x08000000 >> "$log" 2>&1
  status=$?
  if [ $status -ne 0 ]; then
    if grep -qiE "couldn.t find any ST-Link|no ST-Link|stlink_open_usb|LIBUSB_ERROR" "$log"; then
      fail 1 "$(probe_text): $no_probe_hint"
    elif grep -qiE 'Failed to enter SWD|unknown chip id|target voltage|NRST' "$log"; then
      fail 1 "$no_target_hint"
    elif grep -qiE 'verification failed|verify' "$log"; then
      fail 1 "the flash did not verify after writing: try again, and check the board's supply"
    fi
    fail 1 "st-flash failed (exit $status)"
  fi
  echo "flash: $bin ($size bytes) written at 0x08000000 and started (st-flash; log: $log)"
  exit 0
fi

# debug: OpenOCD in the background until it serves GDB, then gdb in front.
need openocd openocd
need gdb-multiarch gdb-multiarch
openocd "${openocd_args[@]}" -c "gdb_port $gdb_port" -c "telnet_port disabled" -c "tcl_port disabled" \
  -c init -c "reset halt" >> "$log" 2>&1 &
openocd_pid=$!
trap 'kill "$openocd_pid" 2> /dev/null; wait "$openocd_pid" 2> /dev/null' EXIT
for _ in $(seq 150); do
  grep -q "Listening on port $gdb_port for gdb connections" "$log" && break
  if ! kill -0 "$openocd_pid" 2> /dev/null; then
    wait "$openocd_pid"
    openocd_failure $?
  fi
  sleep 0.1
done
grep -q "Listening on port $gdb_port for gdb connections" "$log" || fail 1 "openocd did not start its GDB server on port $gdb_port within 15 s"
gdb-multiarch -q "$image" -ex "target extended-remote localhost:$gdb_port" -ex "monitor reset halt" \
  -ex "tbreak main" -ex "continue"
