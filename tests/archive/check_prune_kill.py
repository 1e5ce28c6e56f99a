#!/usr/bin/env python3
"""`tark810-tool archive prune` killed with SIGKILL at random moments: the index never names a
file that is gone, what the kill leaves is at most files without an entry among those that
were to go, and a reindex and the next prune end with the archive an uninterrupted prune
leaves."""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_tool_support import ENV, check, listing, make_card, run, tree

tool = sys.argv[1]
ROUNDS = 16
QUOTA = "0.000000001"

random.seed(int(os.environ.get("TARK_KILL_SEED", "1")))


def prune(archive):
    result = run(tool, "archive", "prune", "--quota-gb", QUOTA, "--archive", str(archive))
    check(result.returncode == 0, "prune failed: " + result.stderr)


with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    make_card(tool, card)
    normal = card / "RECORD" / "NORMAL"
    # Drives far from every moment of the card, which the quota takes.
    for hour in ("04", "05", "06"):
        for source in ("083000_F", "083000_R", "083006_F", "083006_R"):
            shutil.copyfile(normal / ("20260314_%s.mp4" % source),
                            normal / ("20260314_%s%s.mp4" % (hour, source[2:])))
    pristine = Path(tmp) / "pristine"
    imported = run(tool, "import", str(card), "--archive", str(pristine))
    check(imported.returncode == 0, "import failed: " + imported.stderr)
    before = tree(pristine)

    clean = Path(tmp) / "clean"
    shutil.copytree(pristine, clean)
    started = time.monotonic()
    prune(clean)
    duration = time.monotonic() - started
    after = tree(clean)
    going = set(before) - set(after)
    check(len(going) == 12, "the quota should take the early drives: %s" % sorted(going))

    for round_number in range(ROUNDS):
        archive = Path(tmp) / ("round%d" % round_number)
        shutil.copytree(pristine, archive)
        child = subprocess.Popen([tool, "archive", "prune", "--quota-gb", QUOTA, "--archive",
                                  str(archive)], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=ENV)
        time.sleep(random.uniform(0, duration * 1.2))
        child.send_signal(signal.SIGKILL)
        child.wait(timeout=60)
        # Every entry has its file, whole.
        verified = run(tool, "archive", "verify", "--archive", str(archive))
        check(verified.returncode == 0, "round %d: %s" % (round_number, verified.stdout))
        files = tree(archive)
        indexed = {r["path"] for r in listing(tool, archive)["recordings"]}
        orphans = set(files) - indexed
        check(orphans <= going, "round %d: files without entry %s" % (round_number, orphans))
        check(set(before) - set(files) <= going, "round %d: a file went that should stay"
              % round_number)
        reindexed = run(tool, "archive", "reindex", "--archive", str(archive))
        check(reindexed.returncode == 0, reindexed.stderr)
        prune(archive)
        check(tree(archive) == after, "round %d: the prune did not end as an uninterrupted one"
              % round_number)
        shutil.rmtree(archive)
print("archive prune killed %d times: ok (%.0f ms a prune)" % (ROUNDS, duration * 1000))
