#!/usr/bin/env python3
"""Checks `tark810-tool pack`: a skin folder becomes a pack that lists and shows its texts."""
import json
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
KEY = "000102030405060708090a0b0c0d0e0f"
failures = []


def run(*args):
    return subprocess.run([TOOL, "pack", *args], capture_output=True, timeout=60)


def check(condition, what):
    if not condition:
        failures.append(what)


with tempfile.TemporaryDirectory() as work:
    skin = os.path.join(work, "skin")
    os.makedirs(os.path.join(skin, "descriptions"))
    os.makedirs(os.path.join(skin, "documents"))
    texts = {
        "Main_Dlg.xml": "<dialog title=\"Ä 中 😀\"/>\n",
        "about.xml": "\ufeff<about/>",  # a UTF-8 byte-order mark is dropped
    }
    for name, text in texts.items():
        with open(os.path.join(skin, "descriptions", name), "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(skin, "documents", "map.html"), "w", encoding="utf-8") as f:
        f.write("<html>map</html>")
    os.makedirs(os.path.join(skin, "descriptions", "not-an-entry"))

    pack = os.path.join(work, "default.vrk")
    result = run("write", pack, skin, "--key", KEY)
    check(result.returncode == 0, f"write failed: {result.stderr!r}")
    summary = json.loads(result.stdout)
    check(summary == {"descriptions": 2, "documents": 1, "bytes": os.path.getsize(pack)},
          f"write summary {summary}")
    with open(pack, "rb") as f:
        first = f.read()
    check(first[572:588] == bytes.fromhex(KEY), "key not in the header")
    # No UTF-16 byte-order mark is written: the first code unit of the about text is '<'.
    again = os.path.join(work, "again", "default.vrk")
    os.makedirs(os.path.dirname(again))
    run("write", again, skin, "--key", KEY)
    with open(again, "rb") as f:
        check(f.read() == first, "a fixed key does not give the same pack twice")

    result = run("list", pack)
    listing = json.loads(result.stdout)
    check(result.returncode == 0 and listing == {
        "code": 0, "descriptions": ["about.xml", "main_dlg.xml"], "documents": ["map.html"]},
        f"list {listing}")

    result = run("show", pack, "MAIN_DLG.XML")
    check(result.returncode == 0 and result.stdout.decode("utf-8") == texts["Main_Dlg.xml"],
          f"show description {result.stdout!r}")
    result = run("show", pack, "about.xml")
    check(result.stdout == b"<about/>", f"show without mark {result.stdout!r}")
    result = run("show", pack, "map.html", "--document")
    check(result.returncode == 0 and result.stdout == b"<html>map</html>",
          f"show document {result.stdout!r}")
    result = run("show", pack, "map.html")
    check(result.returncode == 1 and result.stdout == b"", "a document shown as a description")

    # A renamed pack fails its check; the listing says so and exits 1.
    renamed = os.path.join(work, "renamed.vrk")
    os.rename(pack, renamed)
    result = run("list", renamed)
    check(result.returncode == 1 and json.loads(result.stdout)["code"] == 3,
          f"renamed pack {result.stdout!r}")

    # Refusals, each with one message and no pack left behind.
    bad = os.path.join(work, "bad")
    os.makedirs(os.path.join(bad, "documents"))
    with open(os.path.join(bad, "documents", "broken.html"), "wb") as f:
        f.write(b"\xff\xfe bad")
    for args, what in [
        (["write", os.path.join(work, "x.vrk"), bad], "invalid UTF-8"),
        (["write", os.path.join(work, "x.vrk"), skin, "--key", "abc"], "short key"),
        (["write", os.path.join(work, "x.vrk"), os.path.join(work, "none")], "missing folder"),
        (["frobnicate"], "unknown subcommand"),
    ]:
        result = run(*args)
        check(result.returncode == 2 and result.stderr.startswith(b"tark810-tool: "),
              f"{what}: {result.returncode} {result.stderr!r}")
    check(not os.path.exists(os.path.join(work, "x.vrk")), "a refused write left a pack")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
