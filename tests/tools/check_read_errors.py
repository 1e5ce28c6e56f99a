#!/usr/bin/env python3
"""A recording on a file system that fails reads in one range of it (a library loaded before the
tool makes the reads fail with EIO): probe, telemetry and trips say so in one sentence that names
the file and the byte where reading failed, and exit non-zero; they never pass a count or a trip
read in part for the whole, nor take the file for a damaged one.

usage: check_read_errors.py TOOL FAIL_READS_LIBRARY"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

tool, library = sys.argv[1], os.path.abspath(sys.argv[2])
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = int.from_bytes(data[pos:pos + 4], "big"), bytes(data[pos + 4:pos + 8])
        if size < 8 or pos + size > end:
            return
        yield kind, pos, pos + 8, pos + size
        pos += size


def child(data, parent, kind):
    return next(((p, e) for k, s, p, e in boxes(data, *parent) if k == kind), None)


def be32(data, at):
    return int.from_bytes(data[at:at + 4], "big")


def text_samples(data):
    """File offset and size of each text sample (the demo camera writes 32-bit chunk offsets)."""
    moov = child(data, (0, len(data)), b"moov")
    for kind, _, p, e in boxes(data, *moov):
        if kind != b"trak":
            continue
        stbl = child(data, child(data, child(data, (p, e), b"mdia"), b"minf"), b"stbl")
        stsd = child(data, stbl, b"stsd")
        if data[stsd[0] + 12:stsd[0] + 16] != b"tx3g":
            continue
        stsz, stsc, stco = (child(data, stbl, n)[0] for n in (b"stsz", b"stsc", b"stco"))
        constant, count = be32(data, stsz + 4), be32(data, stsz + 8)
        sizes = [constant] * count if constant else [be32(data, stsz + 12 + 4 * i)
                                                     for i in range(count)]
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
        return samples, moov
    raise SystemExit("no text track in the demo recording")


def run(args, bad_range=None, path=None):
    env = dict(os.environ)
    if bad_range is not None:
        env["LD_PRELOAD"] = library
        env["TARK_FAIL_READS"] = f"{path}:{bad_range[0]}:{bad_range[1]}"
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=120, env=env)


with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    made = run(["make-demo-card", str(card), "--minutes", "0.05", "--size", "96x64"])
    if made.returncode != 0:
        raise SystemExit("make-demo-card failed: " + made.stderr)
    source = next(p for p in sorted(card.rglob("*_F.mp4")) if b"G$GPRMC" in p.read_bytes())
    folder = Path(tmp) / "one"
    folder.mkdir()
    recording = folder / source.name
    shutil.copyfile(source, recording)
    data = recording.read_bytes()
    samples, moov = text_samples(data)
    middle = samples[len(samples) // 2]

    whole = run(["probe", str(recording)])
    check(whole.returncode == 0, f"the intact file probes: {whole.stderr}")

    # A bad stretch among the telemetry samples, and one over the index (the movie box).
    for name, bad, skipped in [("samples", (middle[0], middle[0] + middle[1]), ()),
                               ("index", (moov[0] - 8, moov[1]),
                                ("cannot be read as a recording",
                                 "is not a recording with a telemetry track"))]:
        for args in (["probe", str(recording)], ["telemetry", str(recording)],
                     ["trips", str(folder)]):
            result = run(args, bad, recording)
            sentence = f'reading "{recording}" failed at byte '
            check(result.returncode != 0, f"{name} {args[0]}: exit 0 from a partial read: "
                                          f"{result.stdout[:200]!r}")
            check(sentence in result.stderr and "Input/output error" in result.stderr,
                  f"{name} {args[0]}: no read error named: {result.stderr!r}")
            check(result.stderr.count("\n") == 1, f"{name} {args[0]}: not one sentence: "
                                                  f"{result.stderr!r}")
            if sentence in result.stderr:
                at = int(result.stderr.split(sentence)[1].split(":")[0])
                check(bad[0] <= at < bad[1], f"{name} {args[0]}: byte {at} outside {bad}")
            for words in skipped:
                check(words not in result.stderr, f"{name} {args[0]}: {result.stderr!r}")
            if args[0] == "probe":
                check(result.stdout == "", f"{name} probe printed a count: {result.stdout!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("read errors ok")
