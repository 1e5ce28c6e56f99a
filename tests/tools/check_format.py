#!/usr/bin/env python3
"""Checks `tark810-tool format` on image files with fsck.fat and mtools.

usage: check_format.py TOOL
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

MIB = 1024 * 1024
GIB = 1024 * MIB
# The mkfs tools live in the administrator's folders, which a user's PATH may lack.
SBIN_ENV = dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=600, **kwargs)


def format_image(tool, image, *extra):
    result = run([tool, "format", image, "--yes", *extra])
    assert result.returncode == 0, (image, result.stderr)
    percents = [int(m) for m in re.findall(rb"^format: (\d+)%$", result.stderr, re.M)]
    assert percents and percents[-1] == 100, result.stderr[-200:]
    assert all(a < b for a, b in zip(percents, percents[1:])), percents
    return json.loads(result.stdout)


def fsck_clean(image):
    result = run(["fsck.fat", "-n", image])
    assert result.returncode == 0, result.stdout + result.stderr
    assert b"error" not in result.stdout.lower(), result.stdout


def minfo(image):
    result = run(["minfo", "-i", image, "::"])
    assert result.returncode == 0, result.stderr
    return result.stdout.decode()


def copy_round_trip(image, folder):
    payload = os.urandom(300 * 1024) + b"TARK-ROUND-TRIP"
    source = os.path.join(folder, "clip.bin")
    back = os.path.join(folder, "back.bin")
    with open(source, "wb") as f:
        f.write(payload)
    assert run(["mcopy", "-i", image, source, "::CLIP.BIN"]).returncode == 0
    assert run(["mcopy", "-n", "-i", image, "::CLIP.BIN", back]).returncode == 0
    with open(back, "rb") as f:
        assert f.read() == payload
    os.remove(back)
    fsck_clean(image)


def allocated(path):
    return os.stat(path).st_blocks * 512


def check_sizes(tool, folder):
    # size, expected cluster bytes (the largest up to 32 KiB that keeps FAT32's cluster count)
    for size, sector, cluster in [(64 * MIB, 512, 512), (256 * MIB, 512, 2048),
                                  (3 * GIB, 512, 32768), (32 * GIB, 512, 32768),
                                  (1 * GIB, 4096, 8192), (4 * GIB, 4096, 32768)]:
        image = os.path.join(folder, "card-%d-%d.img" % (size, sector))
        info = format_image(tool, image, "--size", str(size), "--sector-size", str(sector))
        assert info["cluster_bytes"] == cluster, (size, info)
        assert info["bytes_per_sector"] == sector, info
        assert info["clear_method"] == "punch-holes", info
        assert os.path.getsize(image) == size
        fsck_clean(image)
        text = minfo(image)
        assert 'disk type="FAT32   "' in text, text
        assert "cluster size: %d sectors" % (cluster // sector) in text, text
        assert "sector size: %d bytes" % sector in text, text
        assert "hidden sectors: 0" in text and "reserved (boot) sectors: 32" in text, text
        assert "free clusters=%d" % (info["clusters"] - 1) in text, text
        copy_round_trip(image, folder)
        # A sparse image stays sparse: a few structures and the copied file only.
        assert allocated(image) < 16 * MIB, (size, allocated(image))
        os.remove(image)


def check_old_content_is_gone(tool, folder):
    image = os.path.join(folder, "used.img")
    with open(image, "wb") as f:
        f.write(b"\xa5" * (96 * MIB))
    format_image(tool, image)
    with open(image, "rb") as f:
        data = f.read()
    assert data.count(b"\xa5") < 64, "old bytes survive the format"
    copy_round_trip(image, folder)
    marker = b"TARK-ROUND-TRIP"
    assert marker in open(image, "rb").read()
    format_image(tool, image, "--write-zeros")
    data = open(image, "rb").read()
    assert marker not in data
    assert run(["mdir", "-i", image, "::CLIP.BIN"]).returncode != 0
    fsck_clean(image)
    # Written zeros allocate the whole image.
    assert allocated(image) >= 90 * MIB
    os.remove(image)


def check_refusals(tool, folder):
    image = os.path.join(folder, "keep.img")
    with open(image, "wb") as f:
        f.write(b"\x5a" * (64 * MIB))

    def refused(args, words):
        result = run([tool, "format", *args])
        assert result.returncode != 0, (args, result.stdout)
        assert words.encode() in result.stderr, (args, result.stderr)
        assert result.stderr.count(b"\n") == 1, result.stderr

    refused([image], "--yes")
    refused([image, "--yes", "--size", "100M"], "already exists")
    refused([os.path.join(folder, "none.img"), "--yes"], "Cannot find")
    assert not os.path.exists(os.path.join(folder, "none.img"))
    refused([folder, "--yes"], "neither")
    refused(["/dev/null", "--yes"], "neither")
    refused([image, "--yes", "--size", "12Q"], "--size")
    refused([os.path.join(folder, "odd.img"), "--yes", "--size", "64M", "--sector-size", "520"],
            "sector size")
    small = os.path.join(folder, "small.img")
    refused([small, "--yes", "--size", "16M"], "too small")
    assert not os.path.exists(small), "the image made for a failed format stays behind"
    with open(image, "rb") as f:
        assert f.read() == b"\x5a" * (64 * MIB), "a refused format changed the image"


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_images_in_use(tool, folder):
    """Another file system, and a writer holding the image open (any user can run these)."""
    image = os.path.join(folder, "linux.img")
    with open(image, "wb") as f:
        f.truncate(64 * MIB)
    assert run(["mkfs.ext4", "-q", "-F", image], env=SBIN_ENV).returncode == 0
    before = digest(image)
    result = run([tool, "format", image, "--yes"])
    assert result.returncode != 0, result.stdout
    assert b"ext4" in result.stderr and b"--force" in result.stderr, result.stderr
    assert result.stderr.count(b"\n") == 1, result.stderr
    assert digest(image) == before, "a refused format changed the image"

    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import sys, time\nf = open(sys.argv[1], 'r+b')\nprint('open', flush=True)\n"
         "time.sleep(120)", image], stdout=subprocess.PIPE)
    try:
        assert holder.stdout.readline() == b"open\n"
        result = run([tool, "format", image, "--yes", "--force"])
        assert result.returncode != 0, result.stdout
        assert ("by process %d" % holder.pid).encode() in result.stderr, result.stderr
        assert digest(image) == before, "a refused format changed the image"
    finally:
        holder.kill()
        holder.wait()
    format_image(tool, image, "--force")
    fsck_clean(image)
    os.remove(image)


def check_list(tool):
    result = run([tool, "format", "--list"])
    assert result.returncode == 0, result.stderr
    for drive in json.loads(result.stdout):
        assert drive["device"].startswith("/dev/") and drive["size_bytes"] > 0, drive


def main():
    tool = sys.argv[1]
    check_list(tool)
    with tempfile.TemporaryDirectory(prefix="tark-format-") as folder:
        check_sizes(tool, folder)
        check_old_content_is_gone(tool, folder)
        check_refusals(tool, folder)
        check_images_in_use(tool, folder)


if __name__ == "__main__":
    main()
