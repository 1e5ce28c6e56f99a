#!/usr/bin/env python3
"""`tark810-tool import` and `archive reindex|verify|list` on a generated demo card with the
built default skin: every recording copied once with its hash, the card left as it was, a
recording the camera wrote again under an old name kept beside the old one, a damaged one
imported and marked, the index rebuilt from the files with the same answers, verify naming
missing and damaged files, and a second writer refused while readers go on."""
import fcntl
import json
import os
import shutil
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_tool_support import (check, listing, make_card, recordings_without_run, run,
                                  sha256, tree)

tool = sys.argv[1]

with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    archive = Path(tmp) / "archive"
    make_card(tool, card)
    # A recording cut short by a crash: no movie box to read.
    damaged = card / "RECORD" / "NORMAL" / "20260314_184006_F.mp4"
    data = damaged.read_bytes()
    damaged.write_bytes(data[: len(data) // 3])
    # A rear file whose front was lost.
    (card / "RECORD" / "NORMAL" / "20260314_083012_F.mp4").unlink()
    card_before = tree(card)

    first = run(tool, "import", str(card), "--archive", str(archive), "--progress")
    check(first.returncode == 0, "import failed: " + first.stderr)
    report = json.loads(first.stdout)
    check(report["outcome"] == "done", report)
    check(report["copied"] == report["files"] == 16, report)
    check(len(report["damaged"]) == 1 and "20260314_184006_F.mp4" in report["damaged"][0],
          report)
    check("progress: 16/16 files" in first.stderr, "no progress shown: " + first.stderr)
    check(tree(card) == card_before, "the import changed the card")

    archived = tree(archive)
    day = "2026/03/14/"
    check(archived[day + "EVENT/20260314_083030_F.mp4"] ==
          card_before["RECORD/EVENT/20260314_083030_F.mp4"], archived)
    check(archived[day + "PARKING/20260314_231000_R.mp4"] ==
          card_before["RECORD/PARKING/20260314_231000_R.mp4"], archived)
    check(day + "20260314_083012_R.mp4" in archived, "the rear without a front was left out")
    check(len(archived) == 16, archived)

    listed = listing(tool, archive)
    check(listed["schema_version"] == 3, listed)
    by_path = {r["path"]: r for r in listed["recordings"]}
    check(set(by_path) == set(archived), "index and files differ")
    for path, digest in archived.items():
        check(by_path[path]["sha256"] == digest, path)
    check(by_path[day + "20260314_184006_F.mp4"]["damage"] != "", "damage not marked")
    check(by_path[day + "20260314_083000_F.mp4"]["damage"] == "", "a good one marked")
    check(by_path[day + "20260314_083000_F.mp4"]["length_ms"] == 6000, by_path)
    check(by_path[day + "EVENT/20260314_083030_F.mp4"]["kind"] == "event", by_path)
    check(by_path[day + "20260314_083000_R.mp4"]["channel"] == "rear", by_path)
    # The fourth recording of the morning holds its rear as a second video track.
    check([by_path[day + n]["channels"] for n in ("20260314_083000_F.mp4",
                                                  "20260314_083000_R.mp4",
                                                  "20260314_083018_F.mp4")] == [1, 1, 2],
          by_path)

    # Place queries by the tracks' boxes: the evening drive starts near Seolleung station; the
    # parking recording has no fix and no track.
    places = json.loads(run(tool, "archive", "places", "37.5035", "127.0475", "37.5050",
                            "127.0495", "--archive", str(archive)).stdout)["recordings"]
    check(places == [day + "20260314_184000_F.mp4"], places)
    check(by_path[day + "PARKING/20260314_231000_F.mp4"]["track"] == [], by_path)
    check(len(by_path[day + "20260314_083000_F.mp4"]["track"]) >= 2, by_path)

    # The trips the archive's recordings form, with the figures and moments the trips library
    # gives the card itself (its damaged recording has no telemetry there either).
    card_trips = json.loads(run(tool, "trips", str(card)).stdout)["trips"]
    check(len(listed["trips"]) == len(card_trips) == 3, listed["trips"])
    for archived_trip, card_trip in zip(listed["trips"], card_trips):
        check(archived_trip["start_ms"] == card_trip["start_ms"] and
              archived_trip["end_ms"] == card_trip["end_ms"] and
              abs(archived_trip["distance_m"] - card_trip["distance_m"]) < 1e-6 and
              archived_trip["event_count"] == card_trip["event_count"],
              (archived_trip, card_trip))
        check([r.rsplit("/", 1)[-1] for r in archived_trip["recordings"]] ==
              [r["name"] for r in card_trip["recordings"]], (archived_trip, card_trip))
        check([m["kind"] for m in archived_trip["moments"]] ==
              [m["kind"] for m in card_trip["moments"]], (archived_trip, card_trip))
    morning = listed["trips"][0]
    check({"kind": "harsh_braking", "recording": day + "EVENT/20260314_083030_F.mp4"}.items() <=
          morning["moments"][-1].items(), morning["moments"])

    # The same card again copies nothing.
    again = json.loads(run(tool, "import", str(card), "--archive", str(archive)).stdout)
    check(again["copied"] == 0 and again["already_archived"] == 16, again)

    # The camera overwrote a recording under an old name: the old copy stays.
    rewritten = card / "RECORD" / "NORMAL" / "20260314_083000_F.mp4"
    rewritten.write_bytes(rewritten.read_bytes()[:-1] + b"\x01")
    third = json.loads(run(tool, "import", str(card), "--archive", str(archive)).stdout)
    check(third["copied"] == 1, third)
    archived = tree(archive)
    check(archived[day + "20260314_083000_F.mp4"] ==
          card_before["RECORD/NORMAL/20260314_083000_F.mp4"], "the old recording was replaced")
    check(archived[day + "2/20260314_083000_F.mp4"] == sha256(rewritten), archived)

    # A second writer is refused; a reader goes on meanwhile.
    with open(archive / ".lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        refused = run(tool, "import", str(card), "--archive", str(archive))
        check(refused.returncode == 1 and "Another import" in refused.stderr and
              str(archive) in refused.stderr, refused.stderr)
        check(len(listing(tool, archive)["recordings"]) == 17, "reading failed while locked")
        refused = run(tool, "archive", "reindex", "--archive", str(archive))
        check(refused.returncode != 0 and "Another import" in refused.stderr, refused.stderr)

    # The files are the truth: the index rebuilt from them gives the same answers.
    before = listing(tool, archive)
    for name in ("index.sqlite", "index.sqlite-wal", "index.sqlite-shm"):
        if (archive / name).exists():
            (archive / name).unlink()
    rebuilt = run(tool, "archive", "reindex", "--archive", str(archive))
    check(rebuilt.returncode == 0, "reindex failed: " + rebuilt.stderr)
    check(json.loads(rebuilt.stdout)["recordings"] == 17, rebuilt.stdout)
    after = listing(tool, archive)
    check(after == before, "reindex gave other answers:\n%s\n%s" % (before, after))
    # Reindex over an index that has entries gives the same again.
    check(run(tool, "archive", "reindex", "--archive", str(archive)).returncode == 0, "reindex")
    check(listing(tool, archive) == before, "a second reindex differs")

    verified = run(tool, "archive", "verify", "--archive", str(archive))
    check(verified.returncode == 0 and json.loads(verified.stdout)["checked"] == 17,
          verified.stdout + verified.stderr)
    (archive / day / "20260314_083006_R.mp4").write_bytes(b"bit rot")
    (archive / day / "EVENT" / "20260314_083030_R.mp4").unlink()
    verified = run(tool, "archive", "verify", "--archive", str(archive))
    check(verified.returncode == 1, verified.stdout)
    problems = {p["path"]: p["sentence"] for p in json.loads(verified.stdout)["problems"]}
    check(set(problems) == {day + "20260314_083006_R.mp4", day + "EVENT/20260314_083030_R.mp4"},
          problems)
    check("damaged" in problems[day + "20260314_083006_R.mp4"], problems)
    check("missing" in problems[day + "EVENT/20260314_083030_R.mp4"], problems)

    # Clear messages for what is no card or no archive.
    missing = run(tool, "import", str(Path(tmp) / "nothing"), "--archive", str(archive))
    check(missing.returncode == 2 and "is not a folder" in missing.stderr, missing.stderr)
    empty = run(tool, "archive", "verify", "--archive", str(Path(tmp) / "none"))
    check(empty.returncode == 2 and "holds no archive index" in empty.stderr, empty.stderr)

print("ok")
