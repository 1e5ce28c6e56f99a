#!/usr/bin/env python3
"""An import killed with SIGKILL at many random moments: after every kill each index entry has
its file with its hash and no file under a final name is anything but a whole copy; a last
run ends with the same archive and the same index answers as an import never interrupted.
Some runs get SIGTERM instead, which cancels: such a run ends by itself and leaves no
temporary. Meanwhile a reader lists the archive."""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_tool_support import (ENV, check, listing, make_card, recordings_without_run, run,
                                  tree)

tool = sys.argv[1]
ROUNDS = 40
random.seed(int(os.environ.get("TARK_KILL_SEED", time.time())))


def import_into(card, archive):
    return subprocess.Popen([tool, "import", str(card), "--archive", str(archive)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV)


def check_invariants(archive, card_files, round_number):
    where = "after kill %d: " % round_number
    if not (archive / "index.sqlite").exists():
        return
    verified = run(tool, "archive", "verify", "--archive", str(archive))
    check(verified.returncode == 0, where + "an entry lacks its file or hash: " +
          verified.stdout + verified.stderr)
    for relative, digest in tree(archive).items():
        name = relative.rsplit("/", 1)[-1]
        if name.startswith(".") and name.endswith(".partial"):
            continue  # a temporary, swept by the next run
        check(digest in card_files.get(name, set()),
              where + relative + " is no whole copy of the card's file")


with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    make_card(tool, card, minutes="0.3")
    card_files = {}
    for relative, digest in tree(card).items():
        card_files.setdefault(relative.rsplit("/", 1)[-1], set()).add(digest)

    reference = Path(tmp) / "reference"
    started = time.monotonic()
    whole = run(tool, "import", str(card), "--archive", str(reference))
    duration = time.monotonic() - started
    check(whole.returncode == 0, "the uninterrupted import failed: " + whole.stderr)

    archive = Path(tmp) / "archive"
    kills = 0
    cancels = 0
    # Rounds go on past ROUNDS while too few kills came before the run ended by itself (a
    # resumed run has little left to do), up to three times as many.
    round_number = -1
    while round_number + 1 < ROUNDS or (kills < ROUNDS // 5 and round_number + 1 < 3 * ROUNDS):
        round_number += 1
        # A reader of the archive goes on while the import writes.
        reader = None
        if (archive / "index.sqlite").exists():
            reader = subprocess.Popen([tool, "archive", "list", "--archive", str(archive)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                      env=ENV)
        child = import_into(card, archive)
        time.sleep(random.uniform(0, duration * 1.2))
        polite = round_number % 4 == 3
        if child.poll() is None:
            child.send_signal(signal.SIGTERM if polite else signal.SIGKILL)
            kills += 0 if polite else 1
            cancels += 1 if polite else 0
        child.wait(timeout=60)
        if reader is not None:
            _, problem = reader.communicate(timeout=60)
            check(reader.returncode == 0, "reading during an import failed: " + problem.decode())
        check_invariants(archive, card_files, round_number)
        if polite:
            left = [p for p in tree(archive) if p.endswith(".partial")]
            check(not left, "a cancelled run left temporaries: %s" % left)
    check(kills >= ROUNDS // 5, "too few runs were killed midway (%d)" % kills)

    last = run(tool, "import", str(card), "--archive", str(archive))
    check(last.returncode == 0, "the last run failed: " + last.stderr)
    check(tree(archive) == tree(reference), "the archive differs from an uninterrupted import")
    check(recordings_without_run(listing(tool, archive)) ==
          recordings_without_run(listing(tool, reference)), "the index answers differ")
    verified = run(tool, "archive", "verify", "--archive", str(archive))
    check(verified.returncode == 0, verified.stdout + verified.stderr)

print("ok: %d of %d runs killed midway, %d cancelled" % (kills, round_number + 1, cancels))
