#!/usr/bin/env python3
"""The same damaged bytes give the same probe answer every time, also on a busy machine: a
recording whose video track's header the demuxer reports as damaged while it goes on to announce
the other tracks, probed many times side by side with processes keeping every core busy."""
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

tool = sys.argv[1]
RUNS = 48
SIDE_BY_SIDE = 8


def boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = int.from_bytes(data[pos:pos + 4], "big"), bytes(data[pos + 4:pos + 8])
        if size < 8 or pos + size > end:
            return
        yield kind, pos, pos + 8, pos + size
        pos += size


def child(data, parent, kind):
    return next((s, p, e) for k, s, p, e in boxes(data, *parent) if k == kind)


def video_minf_cut_short(data):
    """The first track's media information box one byte shorter than what it holds."""
    _, moov_payload, moov_end = child(data, (0, len(data)), b"moov")
    _, trak_payload, trak_end = child(data, (moov_payload, moov_end), b"trak")
    _, mdia_payload, mdia_end = child(data, (trak_payload, trak_end), b"mdia")
    minf, _, _ = child(data, (mdia_payload, mdia_end), b"minf")
    out = bytearray(data)
    size = int.from_bytes(out[minf:minf + 4], "big")
    out[minf:minf + 4] = (size - 1).to_bytes(4, "big")
    return bytes(out)


def probe(path):
    result = subprocess.run([tool, "probe", str(path)], capture_output=True, timeout=120)
    return result.returncode, result.stdout


with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    made = subprocess.run([tool, "make-demo-card", str(card), "--minutes", "0.05", "--size",
                           "96x64"], capture_output=True, text=True, timeout=120)
    if made.returncode != 0:
        raise SystemExit("make-demo-card failed: " + made.stderr)
    front = sorted((card / "RECORD" / "NORMAL").glob("*_F.mp4"))[0]
    damaged = Path(tmp) / "damaged.mp4"
    damaged.write_bytes(video_minf_cut_short(front.read_bytes()))

    spinners = [subprocess.Popen([sys.executable, "-c", "import os\nos.nice(5)\nwhile True: pass"])
                for _ in range(min(os.cpu_count() or 2, 8))]
    try:
        with ThreadPoolExecutor(SIDE_BY_SIDE) as pool:
            answers = list(pool.map(probe, [damaged] * RUNS))
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()

    distinct = {}
    for code, out in answers:
        distinct[(code, out)] = distinct.get((code, out), 0) + 1
    if len(distinct) != 1:
        raise SystemExit(f"{len(distinct)} different answers for the same bytes: "
                         + "; ".join(f"{n}x exit {c} {o!r}" for (c, o), n in distinct.items()))

print("probe steady")
