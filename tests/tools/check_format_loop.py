#!/usr/bin/env python3
"""Checks that `tark810-tool format` refuses an image that backs a real loop device, mounted or
not, and names the device. Needs the right to attach loop devices (root); without it the test
says why and is skipped (exit status 77).

usage: check_format_loop.py TOOL
"""
import hashlib
import os
import subprocess
import sys
import tempfile

MIB = 1024 * 1024
SBIN_ENV = dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


def run(args):
    return subprocess.run(args, capture_output=True, timeout=300, env=SBIN_ENV)


def skip(reason):
    print("skipped: " + reason)
    sys.exit(77)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def refused(tool, image, *words):
    result = run([tool, "format", image, "--yes", "--force"])
    assert result.returncode != 0, result.stdout
    for word in words:
        assert word.encode() in result.stderr, (word, result.stderr)
    assert result.stderr.count(b"\n") == 1, result.stderr


def main():
    tool = sys.argv[1]
    if os.geteuid() != 0:
        skip("attaching a loop device needs root")
    if not os.path.exists("/dev/loop-control"):
        skip("this machine has no loop devices (/dev/loop-control is missing)")
    with tempfile.TemporaryDirectory(prefix="tark-loop-") as folder:
        image = os.path.join(folder, "mounted.img")
        with open(image, "wb") as f:
            f.truncate(64 * MIB)
        assert run(["mkfs.ext4", "-q", "-F", image]).returncode == 0
        attach = run(["losetup", "--find", "--show", image])
        if attach.returncode != 0:
            skip("losetup cannot attach a loop device here: " + attach.stderr.decode().strip())
        device = attach.stdout.decode().strip()
        mount_point = os.path.join(folder, "mnt")
        os.mkdir(mount_point)
        mounted = False
        try:
            refused(tool, image, "backs the loop device " + device, "losetup -d " + device)
            mounted = run(["mount", device, mount_point]).returncode == 0
            if mounted:
                with open(os.path.join(mount_point, "note.txt"), "w") as f:
                    f.write("kept")
                refused(tool, image, device, "mounted at " + mount_point)
            else:
                print("note: mounting the loop device is not allowed here; checked unmounted")
        finally:
            if mounted:
                run(["umount", mount_point])
            run(["losetup", "-d", device])
        # The refused formats left the file system whole.
        check = run(["e2fsck", "-f", "-n", image])
        assert check.returncode == 0, check.stdout + check.stderr
        if mounted:
            listing = run(["debugfs", "-R", "cat /note.txt", image])
            assert listing.stdout == b"kept", listing


if __name__ == "__main__":
    main()
