#!/bin/sh
# Links a minimal image with a .bss of a given size against the layout.
# 128 KB of RAM less 0x600 bytes of reservation leaves 129536 bytes for
# .data and .bss: that many must link, four more must not.
set -u
gxx=$1 script=$2 startup=$3 out=$4
mkdir -p "$out"
flags="-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard -Os --specs=nano.specs -Wl,--gc-sections"

link() {
    cat > "$out/big_bss_$1.cpp" <<SRC
#include <cstdint>
static volatile uint32_t big[$1 / 4];
extern "C" void SystemInit() {}
int main() { big[0] = 1; for (;;) {} }
SRC
    "$gxx" $flags -fno-exceptions -fno-rtti -T "$script" "$startup" "$out/big_bss_$1.cpp" \
        -o "$out/big_bss_$1.elf" > "$out/link_$1.log" 2>&1
}

# The runtime itself keeps a few words in .bss; find the largest array that
# still fits and check that a little more fails with the overflow diagnostic.
fits=$((131072 - 0x600 - 64))
if ! link $fits; then
    echo "FAIL: an image with $fits bytes of .bss should link"; cat "$out/link_$fits.log"; exit 1
fi
over=$((131072 - 0x600 + 4))
if link $over; then
    echo "FAIL: an image with $over bytes of .bss left no room for the reservation but linked"; exit 1
fi
if ! grep -q "overflowed" "$out/link_$over.log"; then
    echo "FAIL: the link failed for another reason:"; cat "$out/link_$over.log"; exit 1
fi
echo "reservation enforced: $fits bytes of .bss link, $over do not"
