#!/usr/bin/env python3
"""`tark810-tool make-demo-archive`: days of drives between towns written as real recordings and
imported, the same bytes and index for the same seed, an archive that verifies, lists its days
and gives the same answers when reindexed; --index-only holding the rows an import writes."""
import json
import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_tool_support import check, listing, run, tree

tool = sys.argv[1]
DAYS = ["2026/05/30", "2026/05/31", "2026/06/01"]


def make(folder, *extra):
    made = run(tool, "make-demo-archive", str(folder), "--days", "3", "--per-day", "9",
               "--first-day", "2026-05-30", *extra)
    check(made.returncode == 0, "make-demo-archive failed: " + made.stderr)
    return json.loads(made.stdout)


def answers(listed):
    return {k: v for k, v in listed.items() if k != "archive"}


with tempfile.TemporaryDirectory() as tmp:
    first = Path(tmp) / "first"
    report = make(first, "--seed", "5")
    check(report["recordings"] == 27 and report["files"] == 54, report)

    # Every day's folder with its recordings; front and rear of each, kinds by folder.
    listed = listing(tool, first)
    paths = [r["path"] for r in listed["recordings"]]
    check(sorted({p[:10] for p in paths}) == DAYS, sorted({p[:10] for p in paths}))
    check(all(r["damage"] == "" and r["length_ms"] == 60000 for r in listed["recordings"]),
          "a recording does not read whole")
    kinds = {r["kind"] for r in listed["recordings"]}
    check({"normal", "parking"} <= kinds, kinds)
    fronts = [r for r in listed["recordings"] if r["channel"] == "front"]
    check(sum(len(r["track"]) >= 2 for r in fronts) >= 20, "too few tracks")
    check(len(listed["trips"]) >= 6 and sum(t["distance_m"] for t in listed["trips"]) > 10000,
          listed["trips"])

    # A recording plays as the camera's: a minute of video and twelve telemetry lines a second.
    probed = run(tool, "probe", str(first / fronts[0]["path"]))
    check(probed.returncode == 0, "probe failed: " + probed.stderr)
    facts = json.loads(probed.stdout)
    check(facts["duration"] == 60000 and facts["videoCount"] == 1 and
          facts["telemetryLines"] == 720, facts)

    # The files verify, and the index rebuilt from them gives the same answers.
    verified = run(tool, "archive", "verify", "--archive", str(first))
    check(verified.returncode == 0 and json.loads(verified.stdout)["checked"] == 54,
          verified.stdout + verified.stderr)
    for name in ("index.sqlite", "index.sqlite-wal", "index.sqlite-shm"):
        if (first / name).exists():
            (first / name).unlink()
    rebuilt = run(tool, "archive", "reindex", "--archive", str(first))
    check(rebuilt.returncode == 0, "reindex failed: " + rebuilt.stderr)
    check(answers(listing(tool, first)) == answers(listed), "reindex gave other answers")

    # The same seed gives the same archive, byte for byte; another seed other drives.
    again = Path(tmp) / "again"
    make(again, "--seed", "5", "--jobs", "1")
    check(tree(again) == tree(first), "the same seed wrote other files")
    check(answers(listing(tool, again)) == answers(listed), "the same seed wrote another index")
    other = Path(tmp) / "other"
    make(other, "--seed", "6")
    tracks = lambda l: [r["track"] for r in l["recordings"] if r["channel"] == "front"]
    check(tracks(listing(tool, other)) != tracks(listed), "another seed drove the same way")

    # The index alone: the rows and trips an import of the same recordings writes, no files.
    only = Path(tmp) / "only"
    make(only, "--seed", "5", "--index-only")
    check(not any(only.rglob("*.mp4")), "--index-only wrote media")
    rows = listing(tool, only)
    keep = ("path", "name", "kind", "channel", "start", "length_ms", "channels", "track",
            "import", "serial", "label")
    check([{k: r[k] for k in keep} for r in rows["recordings"]] ==
          [{k: r[k] for k in keep} for r in listed["recordings"]], "--index-only rows differ")
    check(rows["trips"] == listed["trips"] and rows["imports"] == listed["imports"],
          "--index-only trips differ")

    # A folder that holds something is refused and left as it was.
    refused = run(tool, "make-demo-archive", str(first), "--days", "1")
    check(refused.returncode != 0 and "not empty" in refused.stderr, refused.stderr)
    check(run(tool, "make-demo-archive", str(Path(tmp) / "x")).returncode == 2, "no --days")
