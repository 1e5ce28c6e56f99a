#!/usr/bin/env python3
"""An import from a card with a bad stretch in one recording (reads there fail with EIO, made
by a library loaded before the tool): the file is named with the system's reason, nothing of
it is left in the archive, every other recording is archived, and once the card reads again
the next import brings the archive to what an import from a good card gives.

usage: check_import_read_errors.py TOOL FAIL_READS_LIBRARY
"""
import json
import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import archive_tool_support as support
from archive_tool_support import check, listing, make_card, recordings_without_run, run, tree

tool, library = sys.argv[1], sys.argv[2]

with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    make_card(tool, card)
    card_before = tree(card)
    reference = Path(tmp) / "reference"
    check(run(tool, "import", str(card), "--archive", str(reference)).returncode == 0,
          "the import from the good card failed")

    bad = card / "RECORD" / "NORMAL" / "20260314_083006_F.mp4"
    archive = Path(tmp) / "archive"
    support.ENV["LD_PRELOAD"] = library
    support.ENV["TARK_FAIL_READS"] = f"{bad}:100000:110000"
    failing = run(tool, "import", str(card), "--archive", str(archive))
    del support.ENV["LD_PRELOAD"], support.ENV["TARK_FAIL_READS"]
    check(failing.returncode == 1, "the failing read went unnoticed: " + failing.stderr)
    report = json.loads(failing.stdout)
    check(report["outcome"] == "done" and report["copied"] == 16, report)
    check(len(report["unreadable"]) == 1 and str(bad) in report["unreadable"][0] and
          "Input/output error" in report["unreadable"][0], report)
    check(str(bad) in failing.stderr, failing.stderr)
    archived = tree(archive)
    check(not any("083006_F" in path or path.endswith(".partial") for path in archived),
          "a part of the unreadable file was left: %s" % archived)
    check(len(archived) == 16, archived)
    check(run(tool, "archive", "verify", "--archive", str(archive)).returncode == 0, "verify")
    check(tree(card) == card_before, "the import changed the card")

    again = run(tool, "import", str(card), "--archive", str(archive))
    check(again.returncode == 0 and json.loads(again.stdout)["copied"] == 1, again.stdout)
    check(tree(archive) == tree(reference), "the archive differs from one of the good card")
    check(recordings_without_run(listing(tool, archive)) ==
          recordings_without_run(listing(tool, reference)), "the index answers differ")

print("ok")
