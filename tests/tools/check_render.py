#!/usr/bin/env python3
"""Checks `tark810-tool render`: a window built off screen from a pack is saved as a PNG of
the window's size, with the corners its shape cuts away transparent."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

TOOL = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def write_bmp(path, width, height, pixel):
    stride = (width * 3 + 3) & ~3
    rows = b""
    for y in range(height - 1, -1, -1):
        row = b"".join(bytes(reversed(pixel(x, y))) for x in range(width))
        rows += row + b"\0" * (stride - len(row))
    header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + rows)


def png_pixels(path):
    """Width, height and RGBA rows of an 8-bit RGBA PNG as Qt writes it."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height, colour = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, _, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    channels = 4 if colour == 6 else 3
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = prev[i]
            corner = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


with tempfile.TemporaryDirectory() as work:
    skin = os.path.join(work, "skin")
    os.makedirs(os.path.join(skin, "descriptions"))
    # A 60 x 40 picture whose corners are magenta, with a title text and one static.
    write_bmp(os.path.join(skin, "bg.bmp"), 60, 40,
              lambda x, y: (255, 0, 255) if (x < 5 and y < 5) else (20, 40, 200))
    with open(os.path.join(skin, "descriptions", "main.xml"), "w", encoding="utf-8") as out:
        out.write("<main src='bg.bmp' transcolor='#FF00FF' width='0'>"
                  "<text name='title'>Viewer</text>"
                  "<control name='l' type='static' visible='true' x='10' y='10' width='40' "
                  "height='12'>Hi</control></main>")
    pack = os.path.join(work, "skin.vrk")
    made = subprocess.run([TOOL, "pack", "write", pack, skin], capture_output=True, timeout=60)
    check(made.returncode == 0, "pack write failed: %r" % made.stderr)

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out_png = os.path.join(work, "main.png")
    result = subprocess.run([TOOL, "render", pack, "main.xml", out_png, "--skin-dir", skin],
                            capture_output=True, timeout=120, env=env)
    check(result.returncode == 0, "render failed: %r" % result.stderr)
    if result.returncode == 0:
        report = json.loads(result.stdout)
        check(report["width"] == 60 and report["height"] == 40, "size %r" % report)
        check(report["shaped"] is True, "not shaped")
        check(report["title"] == "Viewer", "title %r" % report["title"])
        width, height, channels, rows = png_pixels(out_png)
        check((width, height) == (60, 40), "png size %r" % ((width, height),))
        check(channels == 4, "png has no alpha")
        if channels == 4:
            check(rows[0][3] == 0, "cut-away corner is not transparent")
            px = rows[30][40 * 4:40 * 4 + 4]
            check(tuple(px) == (20, 40, 200, 255), "background pixel %r" % (tuple(px),))

    # Errors: one sentence, non-zero status.
    missing = subprocess.run([TOOL, "render", pack, "nothing.xml", out_png, "--skin-dir", skin],
                             capture_output=True, timeout=120, env=env)
    check(missing.returncode != 0 and b"no description" in missing.stderr,
          "missing description: %r" % missing.stderr)
    badpack = subprocess.run([TOOL, "render", os.path.join(work, "none.vrk"), "main.xml", out_png],
                             capture_output=True, timeout=120, env=env)
    check(badpack.returncode != 0 and b"skin pack" in badpack.stderr,
          "missing pack: %r" % badpack.stderr)
    usage = subprocess.run([TOOL, "render", pack], capture_output=True, timeout=60, env=env)
    check(usage.returncode != 0, "usage error accepted")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("render ok")
