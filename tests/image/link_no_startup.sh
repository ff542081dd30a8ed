#!/bin/sh
# An image linked against the layout without the start-up must fail with the
# layout's message, not link with only a warning about the entry symbol.
set -u
gxx=$1 script=$2 out=$3
mkdir -p "$out"
flags="-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard -Os --specs=nano.specs -Wl,--gc-sections"
cat > "$out/no_startup.cpp" <<SRC
int main() { for (;;) {} }
SRC
if "$gxx" $flags -fno-exceptions -fno-rtti -T "$script" "$out/no_startup.cpp" -o "$out/no_startup.elf" \
    > "$out/link.log" 2>&1; then
    echo "FAIL: an image without the start-up linked"; cat "$out/link.log"; exit 1
fi
if ! grep -q "no vector table: link the start-up" "$out/link.log"; then
    echo "FAIL: the link failed for another reason:"; cat "$out/link.log"; exit 1
fi
echo "refused: $(grep -o 'no vector table[^"]*' "$out/link.log" | head -1)"
