#!/usr/bin/env python3
"""An import onto a real, small file system (a tmpfs in a private mount namespace) that fills
up: the import stops with a sentence naming the archive and the space it lacks, the archive
holds only whole, indexed files and no temporary, the card is unchanged, and once there is room
the next import ends with the same archive as one that never ran short. Where the machine lets
no user mount a tmpfs the test says why and is skipped (exit status 77).

usage: check_import_full_disk.py TOOL
"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_tool_support import (check, listing, make_card, recordings_without_run, run,
                                  tree)


def inside(tool, folder):
    """Runs in the private namespace, with the tmpfs mounted on folder/archive."""
    folder = Path(folder)
    card = folder / "card"
    archive = folder / "archive"
    reference = folder / "reference"
    make_card(tool, card)
    card_before = tree(card)
    check(run(tool, "import", str(card), "--archive", str(reference)).returncode == 0,
          "the reference import failed")

    full = run(tool, "import", str(card), "--archive", str(archive))
    check(full.returncode == 1, "the import did not stop: " + full.stdout + full.stderr)
    check(json.loads(full.stdout)["outcome"] == "no-space", full.stdout)
    check(str(archive) in full.stderr and "too little" in full.stderr, full.stderr)
    check(tree(card) == card_before, "the import changed the card")
    archived = tree(archive)
    check(0 < len(archived) < len(tree(reference)), "expected a part of the card: %s" % archived)
    check(not any(p.rsplit("/", 1)[-1].endswith(".partial") for p in archived),
          "a temporary was left: %s" % archived)
    for path, digest in archived.items():
        check(tree(reference).get(path) == digest, path + " is no whole copy")
    verified = run(tool, "archive", "verify", "--archive", str(archive))
    check(verified.returncode == 0, verified.stdout + verified.stderr)
    check(len(listing(tool, archive)["recordings"]) == len(archived), "index and files differ")

    remount = subprocess.run(["mount", "-o", "remount,size=64m", str(archive)],
                             capture_output=True)
    check(remount.returncode == 0, "cannot make room: " + remount.stderr.decode())
    again = run(tool, "import", str(card), "--archive", str(archive))
    check(again.returncode == 0, "the import with room failed: " + again.stderr)
    check(tree(archive) == tree(reference), "the archive differs from one that had room")
    check(recordings_without_run(listing(tool, archive)) ==
          recordings_without_run(listing(tool, reference)), "the index answers differ")


def main():
    tool = sys.argv[1]
    if len(sys.argv) == 4 and sys.argv[2] == "--inside":
        folder = sys.argv[3]
        os.makedirs(os.path.join(folder, "archive"))
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=6m", "tmpfs",
                                os.path.join(folder, "archive")], capture_output=True)
        if mount.returncode != 0:
            print("skipped: cannot mount a small tmpfs: " + mount.stderr.decode().strip())
            sys.exit(77)
        inside(tool, folder)
        print("ok")
        return
    with tempfile.TemporaryDirectory(prefix="tark-archive-full-") as folder:
        wrapper = ["unshare", "--mount", "--propagation", "private"]
        if os.geteuid() != 0:
            wrapper.insert(1, "--map-root-user")
        try:
            probe = subprocess.run(wrapper + ["true"], capture_output=True, timeout=60)
        except FileNotFoundError:
            print("skipped: unshare (util-linux) is missing")
            sys.exit(77)
        if probe.returncode != 0:
            print("skipped: no private mount namespace for the test here: " +
                  probe.stderr.decode().strip())
            sys.exit(77)
        result = subprocess.run(wrapper + [sys.executable, os.path.abspath(__file__), tool,
                                           "--inside", folder], timeout=300)
        sys.exit(result.returncode)


if __name__ == "__main__":
    main()
