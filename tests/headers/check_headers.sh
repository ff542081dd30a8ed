#!/bin/sh
# check_headers.sh CXX STD MODE ROOT OUT
#
# Compiles each public header (Library/Inc, Library/Inc/Fonts,
# Device/Stm32F4xx/Inc) alone, followed by header_uses.h, which uses its
# macros, as C++STD under the warnings a project of its own may turn on,
# every warning an error. MODE target: CXX is arm-none-eabi-g++ with the
# image's flags; host: the host compiler with the host build's register map
# (TAMSEL_HOST). Prints each failing header's diagnostics; status 1 when any
# header fails.
set -u
cxx=$1 std=$2 mode=$3 root=$4 out=$5
warnings="-Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wold-style-cast -Werror"
case $mode in
target) flags="-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard -fno-exceptions -fno-rtti -fno-threadsafe-statics" ;;
host) flags="-DTAMSEL_HOST=1" ;;
*) echo "mode is target or host, not $mode"; exit 2 ;;
esac
includes="-I$root/Drivers/Platform/Inc -I$root/Device/Stm32F4xx/Inc -I$root/Library/Inc -I$root/tests/headers"
mkdir -p "$out" || exit 2
status=0 count=0
for header in "$root"/Library/Inc/*.h "$root"/Library/Inc/Fonts/*.h "$root"/Device/Stm32F4xx/Inc/*.h; do
    name=${header#"$root"/}
    tu="$out/$(echo "$name" | tr '/.' '__').cpp"
    printf '#include "%s"\n#include "header_uses.h"\n' "$header" > "$tu"
    if ! "$cxx" -std=c++"$std" -O2 $flags $warnings $includes -c "$tu" -o /dev/null > "$tu.log" 2>&1; then
        echo "== $name (C++$std, $mode):"
        cat "$tu.log"
        status=1
    fi
    count=$((count + 1))
done
[ $status -eq 0 ] && echo "$count headers clean in C++$std ($mode, $cxx)"
exit $status
