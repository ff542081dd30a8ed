#!/bin/sh
# The library used from outside this tree, one step per call:
#   package_test.sh install FIRMWARE_DIR PREFIX
#       cmake --install of the firmware build into a fresh PREFIX, and the
#       package's files there
#   package_test.sh add_subdirectory TEMPLATE BUILD TAMSEL_SOURCE_DIR
#   package_test.sh find_package TEMPLATE BUILD PREFIX
#       the template application configured afresh in BUILD and built,
#       with the library from this checkout or from the package in PREFIX
#   package_test.sh pkg_config TEMPLATE BUILD PREFIX
#       the template's Makefile, with the flags from PREFIX's tamsel.pc
#   package_test.sh same_image BIN BIN
#       two builds' .bin files, byte for byte
# Each step prints what it ran and fails (status 1) with the reason.
set -u
# The builds below are makes of their own, not parts of the one that may run
# this test.
unset MAKEFLAGS MFLAGS MAKELEVEL
step=$1
shift
jobs=${TAMSEL_PACKAGE_JOBS:-2}

fail() { echo "FAIL: $*"; exit 1; }
# Runs a command, its output added to LOG, shown only when it fails.
run() {
    log=$1
    shift
    echo "+ $*"
    "$@" >> "$log" 2>&1 || { cat "$log"; fail "$1 failed"; }
}
# A built image: the ELF with .bin, .hex and .map beside it.
image_made() {
    for f in "$1.elf" "$1.bin" "$1.hex" "$1.map"; do
        [ -s "$f" ] || fail "$f was not made"
    done
    echo "made $1.elf, .bin, .hex, .map"
}

case $step in
install)
    firmware=$1 prefix=$2
    rm -rf "$prefix" "$prefix.log"
    run "$prefix.log" cmake --install "$firmware" --prefix "$prefix"
    for f in lib/libtamsel.a lib/tamsel_startup.o lib/STM32F407VETX_FLASH.ld \
             lib/cmake/tamsel/tamselConfig.cmake lib/cmake/tamsel/tamselConfigVersion.cmake \
             lib/cmake/tamsel/tamselTargets.cmake lib/cmake/tamsel/tamsel_image.cmake \
             lib/cmake/tamsel/arm-none-eabi.cmake lib/pkgconfig/tamsel.pc \
             share/tamsel/startup_stm32f407vetx.s share/tamsel/syscalls.cpp \
             include/tamsel/STM32.h include/tamsel/stm32f407_regs.h include/tamsel/uart.h \
             include/tamsel/Fonts/DejaVuSans9.h; do
        [ -s "$prefix/$f" ] || fail "the package has no $f"
    done
    [ -e "$prefix/include/tamsel/host_regs.h" ] && fail "the host build's register map was installed"
    # The start-up object holds the vector table and the reset handler.
    nm=$(dirname "$(command -v arm-none-eabi-g++)")/arm-none-eabi-nm
    for s in g_pfnVectors Reset_Handler Default_Handler _kill _exit; do
        "$nm" "$prefix/lib/tamsel_startup.o" | grep -q " [TR] $s\$" || fail "tamsel_startup.o does not define $s"
    done
    echo "installed into $prefix"
    ;;
add_subdirectory | find_package)
    template=$1 build=$2 from=$3
    rm -rf "$build" "$build.log"
    if [ "$step" = add_subdirectory ]; then
        run "$build.log" cmake -S "$template" -B "$build" -DTAMSEL_SOURCE_DIR="$from"
    else
        run "$build.log" cmake -S "$template" -B "$build" -DCMAKE_PREFIX_PATH="$from"
    fi
    run "$build.log" cmake --build "$build" --parallel "$jobs"
    image_made "$build/app"
    ;;
pkg_config)
    template=$1 build=$2 prefix=$3
    rm -rf "$build" "$build.log"
    run "$build.log" make -C "$template" BUILD="$build" PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
    [ -s "$build/app.elf" ] && [ -s "$build/app.bin" ] && [ -s "$build/app.hex" ] && [ -s "$build/app.map" ] ||
        fail "the Makefile did not make app.elf, .bin, .hex and .map in $build"
    echo "made $build/app.elf"
    ;;
same_image)
    cmp "$1" "$2" || fail "$1 and $2 differ"
    echo "same image: $1 and $2"
    ;;
*)
    fail "unknown step $step"
    ;;
esac
