#!/usr/bin/env python3
"""The archive's trips follow the viewer's trip settings: an import and a reindex form them with
the user's stored gap and moment thresholds, so the index holds the trips the viewer shows."""
import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_tool_support import check, listing, make_card, run

tool = sys.argv[1]
KEY = "Software\\Tark\\TARK810 Viewer\\Trips"


def store(name, value):
    done = run(tool, "settings", "set", KEY, name, str(value), "--dword")
    check(done.returncode == 0, "settings set: " + done.stderr)


def brakings(listed):
    return sum(m["kind"] == "harsh_braking" for t in listed["trips"] for m in t["moments"])


with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    archive = Path(tmp) / "archive"
    make_card(tool, card)
    # The demo card's day is three drives hours apart, with one emergency stop of about 0.8 g.
    cases = [
        # (how the index is written, gap s, braking milli-g, trips, harsh brakings)
        ("import", 40000, 2000, 1, 0),
        ("reindex", 10, 450, 3, 1),
        ("reindex", 10, 2000, 3, 0),
        ("reindex", 40000, 450, 1, 1),
    ]
    for how, gap, braking, trips, braked in cases:
        store("GapSeconds", gap)
        store("BrakingMilliG", braking)
        if how == "import":
            done = run(tool, "import", str(card), "--archive", str(archive))
        else:
            done = run(tool, "archive", "reindex", "--archive", str(archive))
        check(done.returncode == 0, how + " failed: " + done.stderr)
        listed = listing(tool, archive)
        check(len(listed["trips"]) == trips and brakings(listed) == braked,
              "%s with a gap of %d s and braking at %d mg: %d trips, %d brakings" %
              (how, gap, braking, len(listed["trips"]), brakings(listed)))
