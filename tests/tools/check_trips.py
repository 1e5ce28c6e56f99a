#!/usr/bin/env python3
"""`tark810-tool trips` and `telemetry --trip` on a generated demo card with the built default
skin: the trips with their recordings, figures and moments, a whole trip's GPX, and clear
errors."""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

tool = sys.argv[1]


# The viewer's settings the tool reads live in a folder of the test's own.
settings_home = tempfile.TemporaryDirectory()
env = dict(os.environ, XDG_CONFIG_HOME=settings_home.name)


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=120, env=env)


def fail(message):
    print(message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    made = run("make-demo-card", str(card), "--minutes", "0.05", "--size", "96x64")
    check(made.returncode == 0, "make-demo-card failed: " + made.stderr)

    result = run("trips", str(card))
    check(result.returncode == 0, "trips failed: " + result.stderr)
    data = json.loads(result.stdout)
    trips = data["trips"]
    names = [r["name"] for t in trips for r in t["recordings"]]
    fronts = sorted(p.name for p in card.rglob("*_F.mp4"))
    check(sorted(names) == fronts, f"every front recording once: {names}")
    starts = [t["start_ms"] for t in trips]
    check(starts == sorted(starts), f"trips in time order: {starts}")
    for t in trips:
        offsets = [r["offset_ms"] for r in t["recordings"]]
        check(offsets[0] == 0 and offsets == sorted(offsets), f"offsets: {t}")
        check(t["duration_ms"] == t["end_ms"] - t["start_ms"] > 0, f"duration: {t}")
        for r in t["recordings"]:
            check(r["duration_known"] and 2900 <= r["duration_ms"] <= 3100, f"length: {r}")

    # The day: the morning commute with its event, the evening drive, parking at night.
    check([[r["kind"] for r in t["recordings"]] for t in trips] ==
          [list("NNNNNE"), list("NN"), ["P"]], f"the day's trips: {trips}")
    evening = trips[1]
    check([m["kind"] for m in evening["moments"]] == ["sharp_cornering"], f"evening: {evening}")
    check(evening["moments"][0]["peak_g"] >= 0.5, f"a right turn: {evening['moments']}")
    check(evening["start_local"].endswith("18:40:00"), f"evening start: {evening}")

    # The morning drive: normal recordings with GPS starts, the event in it with its braking.
    drive = trips[0]
    check(all(r["start_from"] == "gps" for r in drive["recordings"]), f"GPS starts: {drive}")
    check(drive["distance_m"] > 50 and 0 < drive["top_speed_kmh"] < 120, f"figures: {drive}")
    kinds = [m["kind"] for m in drive["moments"]]
    check("event_recording" in kinds and "harsh_braking" in kinds, f"moments: {kinds}")
    braking = next(m for m in drive["moments"] if m["kind"] == "harsh_braking")
    check(braking["peak_g"] <= -0.45, f"braking peak: {braking}")
    check(drive["event_count"] == 1, f"events: {drive}")

    # The parking recording has no fix: it starts by its name and stands alone.
    parked = [t for t in trips if t["recordings"][0]["kind"] == "P"]
    check(len(parked) == 1 and len(parked[0]["recordings"]) == 1, f"parking: {parked}")
    check(parked[0]["recordings"][0]["start_from"] == "name", f"parking start: {parked}")
    check(parked[0]["fix_count"] == 0, f"parking fixes: {parked}")

    # Names only: no figures, the same recordings.
    quick = json.loads(run("trips", str(card), "--names-only").stdout)
    check(sorted(r["name"] for t in quick["trips"] for r in t["recordings"]) == fronts, "names only")
    check(all(t["fix_count"] == 0 for t in quick["trips"]), "names only reads no telemetry")

    # A braking threshold above the peak finds no braking.
    strict = json.loads(run("trips", str(card), "--braking", "2").stdout)
    check(all(m["kind"] != "harsh_braking" for t in strict["trips"] for m in t["moments"]),
          "a high threshold finds no braking")

    # Without --gap the viewer's gap setting holds: ten hours join the whole day into one trip,
    # as the viewer's list shows it; --gap still decides over it.
    key = "Software\\Tark\\TARK810 Viewer\\Trips"
    set_gap = run("settings", "set", key, "GapSeconds", "40000", "--dword")
    check(set_gap.returncode == 0, "settings set: " + set_gap.stderr)
    joined = json.loads(run("trips", str(card), "--names-only").stdout)
    check(joined["rules"]["gap_ms"] == 40000000 and len(joined["trips"]) == 1,
          f"the viewer's gap: {joined['rules']} {len(joined['trips'])}")
    apart = json.loads(run("trips", str(card), "--names-only", "--gap", "10").stdout)
    check(len(apart["trips"]) == 3, f"--gap over the setting: {len(apart['trips'])}")
    run("settings", "set", key, "GapSeconds", "10", "--dword")

    number = trips.index(drive) + 1
    gpx = run("telemetry", str(card), "--trip", str(number), "--format", "gpx")
    check(gpx.returncode == 0, "trip gpx failed: " + gpx.stderr)
    ns = {"g": "http://www.topografix.com/GPX/1/1"}
    points = ET.fromstring(gpx.stdout).findall(".//g:trkpt", ns)
    times = [p.find("g:time", ns).text for p in points]
    check(len(points) == drive["fix_count"] and times == sorted(times), "gpx of the trip")

    lines = json.loads(run("telemetry", str(card), "--trip", str(number)).stdout)
    check(len(lines["recordings"]) == len(drive["recordings"]), "trip telemetry recordings")
    trip_ms = [s["trip_ms"] for s in lines["samples"]]
    check(trip_ms and max(trip_ms) < drive["duration_ms"], "samples in trip time")

    for args, text in [
        (["trips"], "usage"),
        (["trips", str(card / "none")], "is not a folder"),
        (["trips", str(card), "--braking", "x"], "--braking needs a number"),
        (["trips", str(card), "--gap"], "--gap needs a value"),
        (["telemetry", str(card), "--trip", "0"], "--trip needs the number"),
        (["telemetry", str(card), "--trip", "99"], "there is no trip 99"),
        (["telemetry", str(card), "--trip", "1", "--format", "csv"], "json or gpx"),
    ]:
        r = run(*args)
        check(r.returncode == 2 and text in r.stderr, f"{args}: {r.returncode} {r.stderr}")

    # A damaged card's folder: odd names (quotes, a newline, a shell's words, a leading dash,
    # digits that are no date), an empty and a cut recording, a link to nothing and a pipe.
    # The pipe (reading it would wait for ever) and the link are no recordings; every other
    # name is listed once, in valid JSON.
    odd = Path(tmp) / "odd"
    odd.mkdir()
    source = (card / "RECORD" / "NORMAL" / fronts[0]).read_bytes()
    names = ['a "b" \\c_F.mp4', "new\nline_F.mp4", "$(touch x)_F.mp4", "-rf_F.mp4",
             "20261314_083000_F.mp4", "20260230_253000_F.mp4"]
    for name in names:
        (odd / name).write_bytes(source)
    (odd / "20260314_090000_F.mp4").write_bytes(b"")
    (odd / "20260314_091000_F.mp4").write_bytes(source[:len(source) // 3])
    (odd / "20260314_092000_F.mp4").symlink_to(odd / "gone")
    os.mkfifo(odd / "20260314_093000_F.mp4")
    # A name that is no UTF-8 is a recording like any other, read by its own bytes.
    with open(os.path.join(os.fsencode(odd), b"20260314_1\xff0000_F.mp4"), "wb") as f:
        f.write(source)
    listed = run("trips", str(odd))
    check(listed.returncode == 0, "trips of the odd folder: " + listed.stderr)
    odd_trips = json.loads(listed.stdout)["trips"]
    found = sorted(r["name"] for t in odd_trips for r in t["recordings"])
    check(found == sorted(names + ["20260314_090000_F.mp4", "20260314_091000_F.mp4",
                                   "20260314_1\ufffd0000_F.mp4"]), f"odd names: {found}")
    stray = [r for t in odd_trips for r in t["recordings"] if "\ufffd" in r["name"]]
    check(len(stray) == 1 and stray[0]["start_from"] == "gps", f"read by its bytes: {stray}")
    # Names that are no date give trips without a start: no time texts for them.
    names_only = json.loads(run("trips", str(odd), "--names-only").stdout)
    untimed = [t for t in names_only["trips"] if not t["timed"]]
    check(untimed and all(t["start_local"] is None and t["end_utc"] is None and
                          all(r["start_local"] is None for r in t["recordings"])
                          for t in untimed), f"untimed trips: {untimed}")

print("trips ok")
