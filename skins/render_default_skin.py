#!/usr/bin/env python3
"""Renders every window of the default skin pack off screen with `tark810-tool render` and
checks each picture: the window's own size, shaped (the rounded corners cut away, the middle
kept) and not blank. The PNG files stay in the output folder for a look.

usage: render_default_skin.py TOOL BIN_DIR OUT_DIR
Exits with 77 (skipped) when the tool has no render command.
"""
import json
import os
import struct
import subprocess
import sys
import zlib

TOOL, BIN, OUT = sys.argv[1], sys.argv[2], sys.argv[3]
PACK = os.path.join(BIN, "tark810.vrk")


def read_png(path):
    """(width, height, rows of (r, g, b, a) tuples) of an 8-bit RGBA or RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"unexpected PNG form depth {depth} colour {colour}")
    step = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[i:i + step]) + ((255,) if step == 3 else ())
                     for i in range(0, stride, step)])
        previous = line
    return width, height, rows


def main():
    listing = subprocess.run([TOOL, "pack", "list", PACK], capture_output=True, text=True)
    if listing.returncode != 0:
        print(listing.stderr)
        return 1
    names = json.loads(listing.stdout)["descriptions"]
    os.makedirs(OUT, exist_ok=True)
    failures = []
    for name in names:
        out = os.path.join(OUT, os.path.splitext(name)[0] + ".png")
        run = subprocess.run([TOOL, "render", PACK, name, out, "--skin-dir",
                              os.path.join(BIN, "skin")],
                             capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        if "unknown command" in run.stderr:
            print("the tool has no render command")
            return 77
        if run.returncode != 0 or not os.path.exists(out):
            failures.append(f"{name}: render failed: {run.stderr.strip()}")
            continue
        info = json.loads(run.stdout.strip().splitlines()[-1])
        width, height, rows = read_png(out)
        colours = {pixel for row in rows[::7] for pixel in row[::7]}
        corner, middle = rows[0][0], rows[height // 2][width // 2]
        problems = []
        if (width, height) != (info["width"], info["height"]) or width < 200 or height < 150:
            problems.append(f"size {width}x{height}")
        if not info["shaped"] or corner[3] != 0:
            problems.append("the rounded corner is not cut away")
        if middle[3] != 255:
            problems.append("the middle of the window is transparent")
        if len(colours) < 16:
            problems.append(f"only {len(colours)} colours: blank")
        if not info["title"]:
            problems.append("no window title")
        if problems:
            failures.append(f"{name}: " + ", ".join(problems))
        print(f"{name}: {width}x{height}, {len(colours)} colours -> {out}")
    for message in failures:
        print("FAIL:", message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
