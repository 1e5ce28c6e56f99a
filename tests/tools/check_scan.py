#!/usr/bin/env python3
"""Checks `tark810-tool scan` on a small card tree against the built default skin."""
import json
import os
import subprocess
import sys
import tempfile

tool = sys.argv[1]


def run(*args):
    return subprocess.run([tool, "scan", *args], capture_output=True, text=True, timeout=60)


def fail(message):
    print(message)
    sys.exit(1)


with tempfile.TemporaryDirectory() as card:
    files = [
        "RECORD/NORMAL/20260314_083000_F.mp4",
        "RECORD/NORMAL/20260314_083000_R.mp4",
        "RECORD/EVENT/20260314_082000_F.mp4",
        "RECORD/PARKING/deep/20100512_113036_F.mp4",
        "RECORD/NORMAL/20260314_090000_F.MP4",
        # Other letter cases of one recording are that recording; a lower-case channel marker
        # is not the camera's.
        "RECORD/NORMAL/20260314_083000_F.MP4",
        "RECORD/NORMAL/20260314_091000_f.mp4",
        "RECORD/NORMAL/-20260314_083300_F.mp4",
        "RECORD/NORMAL/notes.txt",
    ]
    for name in files:
        path = os.path.join(card, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").close()
    # A link back up the tree must not make the walk endless.
    os.symlink(card, os.path.join(card, "RECORD", "loop"))
    # Links to nothing and to themselves are no recordings.
    normal = os.path.join(card, "RECORD", "NORMAL")
    os.symlink(os.path.join(normal, "gone"), os.path.join(normal, "20260314_092000_F.mp4"))
    os.symlink("20260314_093000_F.mp4", os.path.join(normal, "20260314_093000_F.mp4"))
    # A name that is no UTF-8 is listed, its stray byte shown as U+FFFD.
    open(os.path.join(os.fsencode(normal), b"20260314_0940\xff0_F.mp4"), "wb").close()

    result = run(card)
    if result.returncode != 0:
        fail(f"scan failed: {result.stderr}")
    data = json.loads(result.stdout)
    got = [(r["kind"], r["date_text"], r["name"]) for r in data["recordings"]]
    want = [
        ("N", "", "-20260314_083300_F.MP4"),
        ("P", "2010-05-12", "20100512_113036_F.MP4"),
        ("E", "2026-03-14", "20260314_082000_F.MP4"),
        ("N", "2026-03-14", "20260314_083000_F.MP4"),
        ("N", "2026-03-14", "20260314_090000_F.MP4"),
        ("N", "2026-03-14", "20260314_0940\ufffd0_F.MP4"),
    ]
    if got != want:
        fail(f"recordings: {got} != {want}")
    if data["video_ext"] != ".mp4" or data["events_only"]:
        fail(f"header: {data}")
    if not data["recordings"][3]["path"].endswith("RECORD/NORMAL/20260314_083000_F.mp4"):
        fail(f"path: {data['recordings'][3]}")
    # The shown path of a name that is no UTF-8 comes with its bytes, which reach the file.
    stray = data["recordings"][5]
    if not os.path.isfile(bytes.fromhex(stray.get("path_hex", ""))) or "path_hex" in data[
            "recordings"][3]:
        fail(f"path bytes: {stray}")

    events = json.loads(run(card, "--events-only").stdout)
    if [r["kind"] for r in events["recordings"]] != ["P", "E"]:
        fail(f"events only: {events}")

    for args, words in [
        ((os.path.join(card, "absent"),), "is not a folder"),
        ((card, "--skin", os.path.join(card, "absent.vrk")), "cannot read the skin pack"),
        ((), "usage"),
    ]:
        result = run(*args)
        if result.returncode == 0 or words not in result.stderr:
            fail(f"{args}: {result.returncode} {result.stderr!r}")

print("ok")
