#!/usr/bin/env python3
"""`tark810-tool archive keep|prune` and an import under the quota setting, on archives
imported from a generated demo card: a dry run names what would go and deletes nothing, a
prune deletes the normal recordings by the retention order (front and rear together, never a
kept one, an event or a parking recording, nor one near a moment) with their index entries,
a keep mark outlives a reindex, what the quota took is not imported again, and bad values are refused with one sentence and status 2."""
import json
import os
import shutil
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_tool_support import check, listing, make_card, run, tree

tool = sys.argv[1]


def ok(*args):
    result = run(tool, *args)
    check(result.returncode == 0, "%s failed: %s" % (args, result.stderr))
    return json.loads(result.stdout)


def refused(*args):
    result = run(tool, *args)
    lines = result.stderr.strip().splitlines()
    check(result.returncode == 2 and len(lines) == 1 and result.stdout == "",
          "%s: %d %r" % (args, result.returncode, result.stderr))


with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    archive = Path(tmp) / "archive"
    make_card(tool, card)
    # Drives early in the morning, far from every moment of the card's later ones.
    normal = card / "RECORD" / "NORMAL"
    for source, target in (("083000_F", "050000_F"), ("083000_R", "050000_R"),
                           ("083006_F", "060000_F"), ("083012_F", "070000_F"),
                           ("083012_R", "070000_R")):
        shutil.copyfile(normal / ("20260314_%s.mp4" % source),
                        normal / ("20260314_%s.mp4" % target))
    ok("import", str(card), "--archive", str(archive))
    listed = listing(tool, archive)
    files = {r["path"]: r for r in listed["recordings"]}
    held = sum(r["size"] for r in files.values())
    moment_files = {m["recording"] for t in listed["trips"] for m in t["moments"]}

    day = "2026/03/14/"
    early = day + "20260314_060000_F.mp4"
    marked = ok("archive", "keep", str(archive / early), "--archive", str(archive))
    check(marked["paths"] == [early], marked)
    both = ok("archive", "keep", day + "20260314_184000_R.mp4", "--archive", str(archive))
    check(both["paths"] == [day + "20260314_184000_F.mp4", day + "20260314_184000_R.mp4"], both)

    before = tree(archive)
    gb = 1e9
    dry = ok("archive", "prune", "--dry-run", "--quota-gb", "%.12f" % (1 / gb),
             "--archive", str(archive))
    check(tree(archive) == before, "a dry run deleted files")
    going = [p for r in dry["recordings"] for p in r["paths"]]
    check(going == [day + "20260314_050000_F.mp4", day + "20260314_050000_R.mp4",
                    day + "20260314_070000_F.mp4", day + "20260314_070000_R.mp4"], dry)
    check(dry["held_bytes"] == held, dry)
    check(dry["bytes_freed"] == sum(files[p]["size"] for p in going), dry)
    check(dry["over_quota_bytes"] == held - dry["bytes_freed"] - 1, dry)
    check(dry["sentence"] and "over its quota" in dry["sentence"], dry)
    for path in going:
        check(files[path]["kind"] == "normal", "a %s recording would go" % files[path]["kind"])
        check(path not in moment_files, "a recording with a moment would go: " + path)

    # Enough to go below a quota that takes only the first one.
    first = dry["recordings"][0]
    quota_gb = (held - first["bytes"]) / gb
    pruned = ok("archive", "prune", "--quota-gb", "%.9f" % quota_gb, "--archive", str(archive))
    check(pruned["recordings"] == [first], pruned)
    after = tree(archive)
    check(set(after) == set(before) - set(first["paths"]), "other files went")
    relisted = listing(tool, archive)
    check({r["path"] for r in relisted["recordings"]} == set(after), "index and files differ")
    check(all(p in after for t in relisted["trips"] for p in t["recordings"]),
          "a trip names a deleted file")

    # The mark comes back from the journal when the index is rebuilt.
    for name in ("index.sqlite", "index.sqlite-wal", "index.sqlite-shm"):
        if (archive / name).exists():
            (archive / name).unlink()
    ok("archive", "reindex", "--archive", str(archive))
    kept = {r["path"] for r in listing(tool, archive)["recordings"] if r["kept"]}
    check(kept == {early, day + "20260314_184000_F.mp4", day + "20260314_184000_R.mp4"}, kept)
    ok("archive", "keep", early, "--off", "--archive", str(archive))
    kept = {r["path"] for r in listing(tool, archive)["recordings"] if r["kept"]}
    check(early not in kept, "the mark stayed")

    # The card still holds what the quota took: the next import leaves it there, also after
    # the reindex above, and says so apart from what was already archived.
    standing = tree(archive)
    again = ok("import", str(card), "--archive", str(archive))
    check(again["skipped_pruned"] == len(first["paths"]) and again["copied"] == 0, again)
    check(again["already_archived"] == len(standing), again)
    check(set(tree(archive)) == set(standing), "the pruned recording came back")

    none = ok("archive", "prune", "--archive", str(archive))
    check(none["recordings"] == [] and "no quota" in none["sentence"], none)

    for bad in (["keep"], ["keep", str(card / "RECORD" / "NORMAL" / "20260314_083000_F.mp4")],
                ["keep", day + "nothing_F.mp4"], ["prune", "--quota-gb", "-1"],
                ["prune", "--quota-gb", "lots"], ["prune", "--soon"]):
        refused("archive", *bad, "--archive", str(archive))

print("archive keep and prune: ok")
