"""What the archive's tool tests share: running the tool, a demo card, and the archive's
contents in a form two archives can be compared in."""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

# The viewer's settings the tool reads live in a folder of the test's own.
_settings_home = tempfile.TemporaryDirectory()
ENV = dict(os.environ, XDG_CONFIG_HOME=_settings_home.name)
ARCHIVE_OWN_FILES = {".lock", "imports.log", "index.sqlite", "index.sqlite-wal",
                     "index.sqlite-shm"}


def fail(message):
    print(message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def run(tool, *args, timeout=300):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=timeout,
                          env=ENV)


def make_card(tool, folder, minutes="0.1"):
    made = run(tool, "make-demo-card", str(folder), "--minutes", minutes, "--size", "160x90")
    check(made.returncode == 0, "make-demo-card failed: " + made.stderr)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def tree(folder):
    """Every file below `folder` but the archive's own, by relative path, with its hash."""
    folder = Path(folder)
    found = {}
    for path in sorted(folder.rglob("*")):
        relative = path.relative_to(folder).as_posix()
        if path.is_file() and relative not in ARCHIVE_OWN_FILES:
            found[relative] = sha256(path)
    return found


def listing(tool, archive):
    result = run(tool, "archive", "list", "--archive", str(archive))
    check(result.returncode == 0, "archive list failed: " + result.stderr)
    return json.loads(result.stdout)


def recordings_without_run(listed):
    """The recordings as every import of the same card gives them, whichever run it was."""
    keep = ("path", "name", "kind", "channel", "start", "length_ms", "size", "channels",
            "sha256", "damage", "track")
    return [{k: r[k] for k in keep} for r in listed["recordings"]]
