#!/usr/bin/env python3
"""Checks `tark810-tool settings set` on a real full file system: the write fails, its message
names the system's reason, and the old settings file is kept whole. The file system is a small
tmpfs in a private mount namespace (any user where user namespaces are allowed, or root);
where neither works the test says why and is skipped (exit status 77).

usage: check_settings_full_disk.py TOOL
"""
import os
import subprocess
import sys
import tempfile

KEY = "Software\\Tark\\TARK810 Viewer"


def inside(tool, folder):
    """Runs in the private namespace, with the tmpfs mounted on `folder`."""
    env = dict(os.environ, XDG_CONFIG_HOME=folder)

    def settings(*args):
        return subprocess.run([tool, "settings", *args], capture_output=True, env=env,
                              timeout=60)

    assert settings("set", KEY, "LastOpen", "/card").returncode == 0
    path = os.path.join(folder, "tark810", "settings.reg")
    with open(path, "rb") as f:
        before = f.read()
    # Fill every block that is left.
    fill = os.open(os.path.join(folder, "fill"), os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        while os.write(fill, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass
    os.close(fill)
    result = settings("set", KEY, "LastOpen", "/a/much/longer/path/" + "x" * 8000)
    assert result.returncode != 0, result.stdout
    assert b"No space left on device" in result.stderr, result.stderr
    assert path.encode() in result.stderr, result.stderr
    with open(path, "rb") as f:
        assert f.read() == before, "the old settings were not kept"
    assert sorted(os.listdir(os.path.dirname(path))) == ["settings.reg"], "temporary left"


def main():
    tool = sys.argv[1]
    if len(sys.argv) == 4 and sys.argv[2] == "--inside":
        folder = sys.argv[3]
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder],
                               capture_output=True)
        if mount.returncode != 0:
            print("skipped: cannot mount a small tmpfs: " + mount.stderr.decode().strip())
            sys.exit(77)
        inside(tool, folder)
        return
    with tempfile.TemporaryDirectory(prefix="tark-full-") as folder:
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
