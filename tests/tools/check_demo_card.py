"""Checks tark810-tool make-demo-card: the card it writes, its refusals and its errors."""
import json
import os
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(args, env=None):
    return subprocess.run([tool, "make-demo-card"] + args, capture_output=True, text=True,
                          timeout=120, env=env)


with tempfile.TemporaryDirectory() as tmp:
    card = os.path.join(tmp, "card")
    r = run([card, "--minutes", "0.02", "--size", "64x48", "--fps", "5"])
    check(r.returncode == 0, "make-demo-card failed: " + r.stderr)
    try:
        out = json.loads(r.stdout)
    except ValueError as e:
        out = {}
        check(False, "output is not JSON (%s): %r" % (e, r.stdout))
    if out:
        check(out.get("recordings") == 9, "expected 9 recordings: %r" % out.get("recordings"))
        files = out.get("files", [])
        check("SETUP/config.cfg" in files, "no settings file listed")
        check(os.path.getsize(os.path.join(card, "SETUP", "config.cfg")) == 252,
              "config.cfg is not 252 bytes")
        for f in files:
            check(os.path.isfile(os.path.join(card, f)), "listed file missing: " + f)
        mp4 = [f for f in files if f.endswith(".mp4")]
        check(len(mp4) == 17, "expected 17 recording files: %r" % mp4)
        for kind in ("NORMAL", "EVENT", "PARKING"):
            check(any(f.startswith("RECORD/%s/" % kind) for f in mp4), "no %s recording" % kind)
        check(not any(f.endswith(".part") for f in os.listdir(os.path.join(card, "RECORD", "NORMAL"))),
              "a partial file was left")

    # Writing the card again over itself is allowed.
    r = run([card, "--minutes", "0.02", "--size", "64x48", "--fps", "5"])
    check(r.returncode == 0, "rewriting the demo card failed: " + r.stderr)

    # A folder with someone's files is refused and left alone.
    user = os.path.join(tmp, "user")
    os.mkdir(user)
    with open(os.path.join(user, "notes.txt"), "w") as f:
        f.write("mine")
    r = run([user])
    check(r.returncode != 0, "a non-empty folder was accepted")
    check("not a demo card" in r.stderr, "unclear refusal: " + r.stderr)
    check(os.listdir(user) == ["notes.txt"], "the user's folder was changed")

    # Bad arguments: one sentence and a usage status.
    for args in (["--minutes", "x", card], ["--size", "65x48", card], [], [card, card],
                 ["--bogus", card], ["--minutes", "0", card]):
        r = run(args)
        check(r.returncode == 2 and r.stderr.startswith("tark810-tool: "),
              "bad arguments %r not refused: %d %r" % (args, r.returncode, r.stderr))

    # Without the encoder plug-ins: a clear report of what is missing, nothing half-written.
    env = dict(os.environ)
    empty = os.path.join(tmp, "no-plugins")
    os.mkdir(empty)
    env["GST_PLUGIN_SYSTEM_PATH_1_0"] = empty
    env["GST_PLUGIN_PATH_1_0"] = empty
    env["GST_REGISTRY_1_0"] = os.path.join(tmp, "registry.bin")
    bare = os.path.join(tmp, "bare")
    r = run([bare], env)
    check(r.returncode == 1, "missing plug-ins not reported as failure: %d" % r.returncode)
    check("x264enc" in r.stderr and "gstreamer1.0-plugins-ugly" in r.stderr,
          "missing elements not named: " + r.stderr)
    written = [f for _, _, names in os.walk(bare) for f in names if f.endswith(".mp4")]
    check(not written, "recordings written without plug-ins: %r" % written)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
