#!/usr/bin/env python3
"""probe and telemetry commands on a generated demo card: layouts, line counts, the three
output forms, and clear errors for unreadable input."""
import csv
import io
import json
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

tool = sys.argv[1]


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=120)


def fail(message):
    print(message)
    sys.exit(1)


with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    made = run("make-demo-card", str(card), "--minutes", "0.05", "--size", "96x64")
    if made.returncode != 0:
        fail("make-demo-card failed: " + made.stderr)

    seen = {"videoCount": set(), "sound": set()}
    for recording in sorted(card.rglob("*_F.mp4")):
        probed = run("probe", str(recording))
        if probed.returncode != 0:
            fail(f"probe {recording}: {probed.stderr}")
        info = json.loads(probed.stdout)
        if not 2900 <= info["duration"] <= 3100:
            fail(f"duration of {recording}: {info}")
        seen["videoCount"].add(info["videoCount"])
        seen["sound"].add(info["sound"])

        lines = json.loads(run("telemetry", str(recording)).stdout)
        if len(lines) != info["telemetryLines"] or not lines:
            fail(f"{recording}: {len(lines)} lines, probe says {info['telemetryLines']}")
        times = [line["timeMs"] for line in lines]
        if times != sorted(times) or times[0] < 0 or times[-1] > info["duration"]:
            fail(f"{recording}: times out of order or range")
        kinds = {line["kind"] for line in lines}
        if not {"gsensor", "datetime"} <= kinds or not kinds <= {"gsensor", "gps", "datetime", "ignored"}:
            fail(f"{recording}: kinds {kinds}")

        rows = list(csv.reader(io.StringIO(run("telemetry", str(recording), "--format", "csv").stdout)))
        if rows[0][:3] != ["timeMs", "kind", "x"] or len(rows) != len(lines) + 1:
            fail(f"{recording}: csv has {len(rows)} rows")
        if [row[10] for row in rows[1:]] != [line["line"] for line in lines]:
            fail(f"{recording}: csv lines differ from json lines")

        gpx = ET.fromstring(run("telemetry", str(recording), "--format", "gpx").stdout)
        ns = {"g": "http://www.topografix.com/GPX/1/1"}
        points = gpx.findall(".//g:trkpt", ns)
        fixes = [line for line in lines if line["kind"] == "gps" and line["valid"]]
        if len(points) != len(fixes):
            fail(f"{recording}: {len(points)} track points for {len(fixes)} valid fixes")
        for point, fix in zip(points, fixes):
            if abs(float(point.get("lat")) - fix["latitude"]) > 1e-6:
                fail(f"{recording}: track point latitude differs")
            if not point.find("g:time", ns).text.endswith("Z"):
                fail(f"{recording}: track point time is not UTC")

    if seen["videoCount"] != {1, 2} or not {"aac", "pcm"} <= seen["sound"]:
        fail(f"demo card layouts not all seen: {seen}")

    broken = Path(tmp) / "broken.mp4"
    broken.write_bytes(b"\0\0\0\x08free" * 100)
    for args in (["probe", str(broken)], ["probe", str(Path(tmp) / "missing.mp4")],
                 ["telemetry", str(broken)], ["telemetry", tmp], ["telemetry", str(broken), "--format", "kml"],
                 ["probe"]):
        result = run(*args)
        if result.returncode == 0 or not result.stderr.startswith("tark810-tool: "):
            fail(f"{args}: expected one clear error, got {result.returncode} {result.stderr!r}")

print("ok")
