#!/usr/bin/env python3
"""Draws folded stacks (boardsim --profile's FILE) as a flame graph in SVG.

    flamegraph.py FOLDED [OUT.svg] [--title TEXT] [--width PIXELS] [--leave-out NAME]...

Each stack is a tower of boxes, the outermost function at the bottom; a
box's width is its share of the cycles, its callees on top of it. Boxes
narrower than a pixel's worth are left out. Each box has a tooltip with
its function, cycles and share. --leave-out drops the stacks through a
function whose name starts with NAME (to see what a busy wait hides).
Writes OUT.svg (standard output without
it). Exit status 0, 1 an unreadable or malformed file, 2 usage.
"""
import argparse
import html
import os
import sys
import zlib

ROW = 17  # pixels per stack level


def read_folded(path):
    """{(frame, ...): cycles} from lines "a;b;c 123"."""
    stacks = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            names, _, count = line.rpartition(" ")
            if not names or not count.isdigit():
                raise ValueError(f"{path}:{number}: not 'frames count': {line[:80]!r}")
            key = tuple(names.split(";"))
            stacks[key] = stacks.get(key, 0) + int(count)
    return stacks


def tree(stacks):
    """Nested {name: [total, children]} of the stacks."""
    root = [0, {}]
    for frames, count in stacks.items():
        root[0] += count
        node = root
        for name in frames:
            child = node[1].setdefault(name, [0, {}])
            child[0] += count
            node = child
    return root


def colour(name):
    # Warm colours, fixed per name: the same function looks the same in
    # every graph. Handler roots and sleep stand apart.
    if name.startswith("[WF"):
        return "rgb(140,160,200)"
    if name.startswith("["):
        return "rgb(200,120,200)"
    h = zlib.crc32(name.encode())
    return f"rgb({205 + h % 50},{80 + (h >> 8) % 120},{40 + (h >> 16) % 50})"


def draw(root, title, width):
    total = root[0] or 1
    depth = 0
    boxes = []

    def walk(node, x, level):
        nonlocal depth
        for name in sorted(node[1]):
            count, children = node[1][name]
            w = width * count / total
            if w >= 1.0:
                depth = max(depth, level + 1)
                boxes.append((x, level, w, name, count))
                walk((count, children), x, level + 1)
            x += w

    walk(root, 0.0, 0)
    height = (depth + 3) * ROW
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'font-family="DejaVu Sans, sans-serif" font-size="11">',
        f'<rect width="{width}" height="{height}" fill="rgb(250,250,245)"/>',
        f'<text x="{width / 2}" y="{ROW}" text-anchor="middle" font-size="14">{html.escape(title)}</text>',
    ]
    for x, level, w, name, count in boxes:
        y = height - (level + 1) * ROW
        tip = f"{name}: {count} cycles, {100.0 * count / total:.2f} %"
        out.append(f'<g><title>{html.escape(tip)}</title>'
                   f'<rect x="{x:.1f}" y="{y}" width="{w:.1f}" height="{ROW - 1}" rx="2" fill="{colour(name)}"/>')
        chars = int((w - 6) / 6.5)
        if chars >= 3:
            label = name if len(name) <= chars else name[:chars - 2] + ".."
            out.append(f'<text x="{x + 3:.1f}" y="{y + ROW - 5}">{html.escape(label)}</text>')
        out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description="Folded stacks as a flame graph in SVG.")
    parser.add_argument("folded")
    parser.add_argument("out", nargs="?")
    parser.add_argument("--title", default="cycles by call stack")
    parser.add_argument("--width", type=int, default=1200)
    parser.add_argument("--leave-out", action="append", default=[], metavar="NAME")
    args = parser.parse_args()
    if args.width < 100:
        parser.error("--width is at least 100 pixels")
    try:
        stacks = {frames: count for frames, count in read_folded(args.folded).items()
                  if not any(f.startswith(name) for f in frames for name in args.leave_out)}
        svg = draw(tree(stacks), args.title, args.width)
    except (OSError, ValueError, UnicodeDecodeError) as e:
        print(f"flamegraph.py: {e}", file=sys.stderr)
        return 1
    if not args.out:
        sys.stdout.write(svg)
        return 0
    try:
        with open(args.out + ".tmp", "w", encoding="utf-8") as f:
            f.write(svg)
        os.replace(args.out + ".tmp", args.out)
    except OSError as e:
        print(f"flamegraph.py: cannot write {args.out}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
