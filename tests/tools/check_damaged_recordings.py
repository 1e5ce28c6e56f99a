#!/usr/bin/env python3
"""Every damaged recording through every output of telemetry and probe: each command ends in
time, and what it prints parses (JSON, CSV, GPX), with the raw bytes of each line still there
to be had; or it refuses with one sentence."""
import csv
import io
import json
import random
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

tool = sys.argv[1]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, timeout=60)


def boxes(data, start, end):
    """(type, start, payload start, end) of each box in data[start:end]."""
    pos = start
    while pos + 8 <= end:
        size, kind, header = int.from_bytes(data[pos:pos + 4], "big"), bytes(data[pos + 4:pos + 8]), 8
        if size == 1:
            size, header = int.from_bytes(data[pos + 8:pos + 16], "big"), 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            return
        yield kind, pos, pos + header, pos + size
        pos += size


def child(data, parent, kind):
    for k, start, payload, end in boxes(data, parent[0], parent[1]):
        if k == kind:
            return payload, end
    return None


def text_tables(data):
    """Payload ranges of the text track's sample tables, and of the movie box."""
    moov = next((p, e) for k, s, p, e in boxes(data, 0, len(data)) if k == b"moov")
    for k, s, p, e in boxes(data, *moov):
        if k != b"trak":
            continue
        stbl = child(data, child(data, child(data, (p, e), b"mdia"), b"minf"), b"stbl")
        stsd = child(data, stbl, b"stsd")
        if data[stsd[0] + 12:stsd[0] + 16] == b"tx3g":
            return {name: child(data, stbl, name.encode()) for name in ("stsz", "stsc", "stco")}, moov
    raise SystemExit("no text track in the demo recording")


def be32(data, at):
    return int.from_bytes(data[at:at + 4], "big")


def text_samples(data, tables):
    """File offset and size of each text sample."""
    stsz, stsc, stco = tables["stsz"][0], tables["stsc"][0], tables["stco"][0]
    constant, count = be32(data, stsz + 4), be32(data, stsz + 8)
    sizes = [constant] * count if constant else [be32(data, stsz + 12 + 4 * i) for i in range(count)]
    chunks = [be32(data, stco + 8 + 4 * i) for i in range(be32(data, stco + 4))]
    runs = [(be32(data, stsc + 8 + 12 * i), be32(data, stsc + 12 + 12 * i))
            for i in range(be32(data, stsc + 4))]
    samples, index = [], 0
    for r, (first, per_chunk) in enumerate(runs):
        last = runs[r + 1][0] if r + 1 < len(runs) else len(chunks) + 1
        for chunk in range(first, last):
            offset = chunks[chunk - 1]
            for _ in range(per_chunk):
                if index < len(sizes):
                    samples.append((offset, sizes[index]))
                    offset += sizes[index]
                    index += 1
    return samples


def box(kind, payload):
    return (len(payload) + 8).to_bytes(4, "big") + kind + payload


def full_box(kind, payload):
    return box(kind, bytes(4) + payload)


def rebuilt(data, moov, replaced):
    """The movie box again, with the text track's tables in `replaced` put in."""
    def rebuild(kind, payload, end, text):
        parts = []
        for k, s, p, e in boxes(data, payload, end):
            if k == b"trak":
                stbl = child(data, child(data, child(data, (p, e), b"mdia"), b"minf"), b"stbl")
                stsd = child(data, stbl, b"stsd")
                parts.append(rebuild(k, p, e, data[stsd[0] + 12:stsd[0] + 16] == b"tx3g"))
            elif text and k in (b"mdia", b"minf", b"stbl"):
                parts.append(rebuild(k, p, e, text))
            elif text and k in replaced:
                parts.append(replaced[k])
            else:
                parts.append(bytes(data[s:e]))
        return box(kind, b"".join(parts))
    return rebuild(b"moov", moov[0], moov[1], False)


def damaged(original):
    """(name, bytes) of each damaged form of the recording."""
    tables, moov = text_tables(original)
    samples = text_samples(original, tables)
    out = [("intact", original)]
    for fraction in (0.1, 0.5, 0.9):
        out.append((f"cut at {fraction:.0%}", original[:int(len(original) * fraction)]))
    out.append(("cut 100 bytes short", original[:-100]))

    # Bytes that are not UTF-8 (and a few that matter to CSV and XML) inside the lines.
    bad = [b"\xff", b"\xc3", b"\x80", b"\xed\xa0\x80", b"\xf8\x88", b"\xe2\x82", b"\x00",
           b"\x1b", b"\r", b'"', b",", b"<&", b"\xf4\x90\x80\x80", b"\xc0\xaf"]
    data = bytearray(original)
    for i, (offset, size) in enumerate(samples):
        if size > 6:
            junk = bad[i % len(bad)]
            data[offset + 4:offset + 4 + len(junk)] = junk
    out.append(("bytes that are not UTF-8", bytes(data)))

    # Positions off the globe, marked valid: latitude 91 degrees, longitude 181 degrees.
    data = bytearray(original)
    for n, at in enumerate(i for i in range(len(data)) if data.startswith(b"G$GPRMC,", i)):
        fields = bytes(data[at:at + 80]).split(b",")
        field, digits = (3, b"91") if n % 2 == 0 else (5, b"181")
        start = at + sum(len(f) + 1 for f in fields[:field])
        data[start:start + len(digits)] = digits
    out.append(("positions off the globe", bytes(data)))

    # The movie box with a few bytes flipped, in several places.
    rng = random.Random(810)
    for n in range(6):
        data = bytearray(original)
        for _ in range(8):
            data[rng.randrange(moov[0], moov[1])] ^= 1 << rng.randrange(8)
        out.append((f"movie box flipped {n}", bytes(data)))

    # A new movie box at the end whose text track asks for two million samples of 64 KiB, all
    # on the same bytes of the video, which read as lines: billions of them, in a file that
    # holds a few thousand.
    media = next(p for k, s, p, e in boxes(original, 0, len(original)) if k == b"mdat")
    start = next(i for i in range(media, len(original)) if original[i] >= 0x40)
    count = 2_000_000
    replaced = {
        b"stsz": full_box(b"stsz", (65537).to_bytes(4, "big") + count.to_bytes(4, "big")),
        b"stsc": full_box(b"stsc", b"".join(n.to_bytes(4, "big") for n in (1, 1, 1, 1))),
        b"stco": full_box(b"stco", count.to_bytes(4, "big") + start.to_bytes(4, "big") * count),
    }
    data = bytearray(original)
    data[moov[0] - 4:moov[0]] = b"free"
    out.append(("tables over the video", bytes(data) + rebuilt(original, moov, replaced)))

    # Every sample empty.
    data = bytearray(original)
    for offset, size in samples:
        data[offset:offset + 2] = b"\0\0"
    out.append(("empty samples", bytes(data)))

    # No usable movie box.
    data = bytearray(original)
    data[moov[0]:moov[1]] = bytes(moov[1] - moov[0])
    out.append(("movie box zeroed", bytes(data)))
    return out


def check_refusal(name, args, result):
    check(result.stdout == b"" and result.stderr.startswith(b"tark810-tool: ")
          and result.stderr.count(b"\n") == 1,
          f"{name} {args}: exit {result.returncode} without one clear sentence: {result.stderr!r}")


with tempfile.TemporaryDirectory() as tmp:
    made = run("make-demo-card", str(Path(tmp) / "card"), "--minutes", "0.05", "--size", "96x64")
    if made.returncode != 0:
        raise SystemExit("make-demo-card failed: " + made.stderr.decode())
    # A recording with GPS fixes, so the track has points to damage.
    source = next(p for p in sorted((Path(tmp) / "card").rglob("*_F.mp4"))
                  if b"G$GPRMC" in p.read_bytes())
    fixtures = damaged(source.read_bytes())
    for name, data in fixtures:
        path = Path(tmp) / "damaged.mp4"
        path.write_bytes(data)

        result = run("telemetry", str(path))
        lines = None
        if result.returncode != 0:
            check_refusal(name, "json", result)
        else:
            try:
                lines = json.loads(result.stdout.decode("utf-8"))
            except ValueError as e:
                check(False, f"{name}: telemetry JSON does not parse: {e}")
        for line in lines or []:
            raw = bytes.fromhex(line["lineHex"]) if "lineHex" in line else line["line"].encode()
            check(raw in data, f"{name}: the raw bytes of {line['line']!r} are not the file's")
            check(("lineHex" in line) != (raw.decode("utf-8", "ignore").encode() == raw),
                  f"{name}: lineHex given for a UTF-8 line or missing for another: {line}")
            if line["kind"] == "gps" and (abs(line["latitude"]) > 90 or abs(line["longitude"]) > 180):
                check(not line["valid"], f"{name}: a fix off the globe is valid: {line}")

        result = run("telemetry", str(path), "--format", "csv")
        if result.returncode != 0:
            check_refusal(name, "csv", result)
        else:
            try:
                rows = list(csv.reader(io.StringIO(result.stdout.decode("utf-8"), newline="")))
                check(all(len(row) == 12 for row in rows), f"{name}: a CSV row without 12 fields")
                if lines is not None:
                    check([(r[10], r[11]) for r in rows[1:]] ==
                          [(l["line"], l.get("lineHex", "")) for l in lines],
                          f"{name}: CSV lines differ from JSON lines")
            except (ValueError, csv.Error) as e:
                check(False, f"{name}: telemetry CSV does not parse: {e}")

        result = run("telemetry", str(path), "--format", "gpx")
        if result.returncode != 0:
            check_refusal(name, "gpx", result)
        else:
            try:
                points = ET.fromstring(result.stdout).findall(".//{http://www.topografix.com/GPX/1/1}trkpt")
                check(all(abs(float(p.get("lat"))) <= 90 and abs(float(p.get("lon"))) <= 180
                          for p in points), f"{name}: a GPX point off the globe")
                if lines is not None:
                    check(len(points) == sum(1 for l in lines if l["kind"] == "gps" and l["valid"]),
                          f"{name}: GPX points are not the valid fixes")
            except ET.ParseError as e:
                check(False, f"{name}: telemetry GPX does not parse: {e}")

        result = run("probe", str(path))
        if result.returncode != 0:
            check_refusal(name, "probe", result)
        else:
            try:
                info = json.loads(result.stdout.decode("utf-8"))
                if lines is not None:
                    check(info["telemetryLines"] == len(lines),
                          f"{name}: probe counts {info['telemetryLines']}, telemetry gives {len(lines)}")
            except ValueError as e:
                check(False, f"{name}: probe JSON does not parse: {e}")

    # The tables over the video declare billions of lines: the output stops at the viewer's
    # limit and says so.
    Path(tmp, "damaged.mp4").write_bytes(dict(fixtures)["tables over the video"])
    result = run("telemetry", str(Path(tmp) / "damaged.mp4"))
    check(result.returncode == 0 and b"cut" in result.stderr,
          f"the cut is not reported: {result.returncode} {result.stderr!r}")
    probed = run("probe", str(Path(tmp) / "damaged.mp4"))
    check(probed.returncode != 0 or json.loads(probed.stdout)["telemetryCut"],
          f"probe does not report the cut: {probed.stdout!r}")

for f in failures:
    print(f)
print(f"{len(failures)} failure(s)" if failures else "ok")
sys.exit(1 if failures else 0)
