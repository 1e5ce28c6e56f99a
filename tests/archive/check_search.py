#!/usr/bin/env python3
"""`tark810-tool archive search` on an archive imported from a generated demo card: a place
finds the recordings whose track passes it with the local time of each pass, a moment kind
and a time range narrow the list, a front comes with its rear, and a malformed value is
refused with one sentence and exit status 2."""
import json
import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_tool_support import check, listing, make_card, run

tool = sys.argv[1]


def search(archive, *args):
    result = run(tool, "archive", "search", "--archive", str(archive), *args)
    check(result.returncode == 0, "archive search %s failed: %s" % (args, result.stderr))
    return json.loads(result.stdout)["recordings"]


with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    archive = Path(tmp) / "archive"
    make_card(tool, card)
    # A rear file whose front was lost: found by its own track.
    (card / "RECORD" / "NORMAL" / "20260314_083012_F.mp4").unlink()
    imported = run(tool, "import", str(card), "--archive", str(archive))
    check(imported.returncode == 0, "import failed: " + imported.stderr)
    listed = listing(tool, archive)
    lonely = "2026/03/14/20260314_083012_R.mp4"
    with_track = [r for r in listed["recordings"] if r["track"]]
    check([r["path"] for r in with_track if r["channel"] == "rear"] == [lonely],
          "only the rear without a front keeps a track: %s" % [r["path"] for r in with_track])
    check(with_track, "the demo card's recordings have no track")
    fronts = [r for r in with_track if r["channel"] == "front"]
    target = fronts[len(fronts) // 2]
    lat, lon, offset = target["track"][0]

    near = search(archive, "--near", "%f,%f" % (lat, lon), "--radius", "5")
    by_path = {r["path"]: r for r in near}
    check(target["path"] in by_path, "the recording at the point was not found: %s" % near)
    hit = by_path[target["path"]]
    check(hit["rear"] == target["path"].replace("_F.mp4", "_R.mp4"), hit)
    check(len(hit["passes"]) == 1 and hit["passes"][0]["distance_m"] <= 1, hit)
    check(abs(hit["passes"][0]["offset_ms"] - offset) <= 1, hit)
    check(hit["passes"][0]["time"].startswith("2026-03-14T"), hit)
    check(all(r["path"].endswith("_F.mp4") for r in near), "a rear file came as a hit")
    rear = next(r for r in with_track if r["path"] == lonely)
    lat, lon, _ = rear["track"][-1]
    found = search(archive, "--near", "%f,%f" % (lat, lon), "--radius", "3")
    check([(r["path"], r["rear"]) for r in found if r["path"] == lonely] == [(lonely, None)],
          "the rear without its front was not found by its place: %s" % found)
    check(not search(archive, "--near", "%f,%f" % (lat + 1, lon), "--radius", "500"),
          "a place far away found recordings")

    moments = [m for t in listed["trips"] for m in t["moments"]]
    check(moments, "the demo card has no moments")
    kind = moments[0]["kind"]
    found = search(archive, "--moment", kind)
    check({r["path"] for r in found} == {m["recording"] for m in moments if m["kind"] == kind},
          found)
    check(all(m["kind"] == kind for r in found for m in r["moments"]), found)

    everything = search(archive)
    starts = [r["start"] for r in everything]
    check(starts == sorted(starts), "not by start: %s" % starts)
    day = search(archive, "--from", "2026-03-14", "--to", "2026-03-14")
    check(day == everything, "a day's range lost recordings")
    check(not search(archive, "--from", "2026-03-15"), "a later day found recordings")
    evening = search(archive, "--from", "2026-03-14T12:00", "--kind", "normal")
    check(evening and all(r["start"] >= "2026-03-14T12:00:00" and r["kind"] == "normal"
                          for r in evening), evening)

    for bad in (["--near", "1,x", "--radius", "5"], ["--near", "1,2"], ["--radius", "0"],
                ["--from", "2026-02-30"], ["--to", "2026-03-14T25:00"], ["--kind", "fast"],
                ["--moment", "wobble"], ["--box", "1,2,3"], ["--box", "3,2,1,4"], ["--from"]):
        result = run(tool, "archive", "search", "--archive", str(archive), *bad)
        check(result.returncode == 2, "%s: exit status %d" % (bad, result.returncode))
        lines = result.stderr.strip().splitlines()
        check(len(lines) == 1 and lines[0].startswith("tark810-tool: ")
              and (lines[0].endswith(".") or "usage:" in lines[0]), "%s: %r" % (bad, result.stderr))
        check(result.stdout == "", "%s printed a result" % bad)
print("archive search: ok")
