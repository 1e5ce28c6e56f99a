#!/usr/bin/env python3
"""Checks `tark810-tool camera-config` on a small card folder made here.

usage: check_camera_config.py TOOL
"""
import json
import os
import random
import struct
import subprocess
import sys
import tempfile


def run(tool, *args):
    return subprocess.run([tool, "camera-config", *args], capture_output=True, timeout=60)


def ok(tool, *args):
    result = run(tool, *args)
    assert result.returncode == 0, (args, result.stderr)
    return json.loads(result.stdout)


def fails(tool, *args, mention):
    result = run(tool, *args)
    assert result.returncode != 0 and result.stdout == b"", (args, result)
    assert mention.encode() in result.stderr, (args, result.stderr)


def check_files_the_camera_did_not_write(tool, card, settings):
    with open(settings, "rb") as f:
        kept = f.read()
    # The wrong size: reported as such, by every command that reads the file, and left alone.
    for content in [b"", b"\x01" * 10, b"\x02" * 251, b"\x03" * 253, os.urandom(1024 * 1024)]:
        with open(settings, "wb") as f:
            f.write(content)
        for args in [("show", card), ("set", card, "se_level=1"), ("defaults", card)]:
            fails(tool, *args, mention="holds %d bytes, not the 252" % len(content))
        with open(settings, "rb") as f:
            assert f.read() == content
    # The right size with values no list of the window holds: shown as the window shows
    # them, with nothing selected (-1); the values it can show stay as they are.
    for seed in range(8):
        rng = random.Random(seed)
        noise = bytearray(rng.getrandbits(8) for _ in range(252))
        struct.pack_into("<i", noise, 132, 3)  # se_level: the last of its 4 entries
        with open(settings, "wb") as f:
            f.write(noise)
        shown = ok(tool, "show", card)
        assert shown["se_level"] == 3, shown
        limits = {"se_level": 4, "re_frame": 2, "re_quality": 3, "ti_zone": 27,
                  "sp_volume": 6, "au_enable": 2, "au_parking": 2, "pa_slevel": 3}
        for name, entries in limits.items():
            assert -1 <= shown[name] < entries, (seed, name, shown)
    with open(settings, "wb") as f:
        f.write(kept)


def check_window_of_another_skin(tool, card):
    """--skin names the pack whose camera settings window decides the ranges."""
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "source")
        os.makedirs(os.path.join(source, "descriptions"))
        os.makedirs(os.path.join(source, "documents"))
        with open(os.path.join(source, "descriptions", "setup.xml"), "w") as f:
            f.write('<setup><control name="sp_volume" type="ComboBox"><list>a</list>'
                    '<list>b</list></control><group><control name="sp_volume" type="combobox">'
                    '<list>c</list></control></group></setup>')
        pack = os.path.join(folder, "other.vrk")
        made = subprocess.run([tool, "pack", "write", pack, source], capture_output=True)
        assert made.returncode == 0, made.stderr
        # Three entries (a control named again adds to its list); no list for ti_zone.
        assert ok(tool, "set", card, "sp_volume=2", "--skin", pack)["sp_volume"] == 2
        fails(tool, "set", card, "sp_volume=3", "--skin", pack, mention="takes 0 to 2")
        fails(tool, "set", card, "ti_zone=1", "--skin", pack, mention="no list for ti_zone")
        assert ok(tool, "show", card, "--skin", pack)["ti_zone"] == -1
        fails(tool, "show", card, "--skin", os.path.join(folder, "none.vrk"),
              mention="--skin PACK")


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as card:
        fails(tool, "show", card, mention="config.cfg")
        fails(tool, "set", card, "se_level=1", mention="config.cfg")
        fails(tool, "defaults", card, mention="config.cfg")

        settings = os.path.join(card, "SETUP", "config.cfg")
        os.mkdir(os.path.join(card, "SETUP"))
        image = bytearray((i * 37 + 11) & 0xFF for i in range(252))
        image[80:96] = b"CAR-1\0" + b"tail-of-ol"
        struct.pack_into("<i", image, 192, 9)   # time zone UTC+9
        struct.pack_into("<i", image, 184, 0)   # quality stored 0
        struct.pack_into("<H", image, 176, 1)
        image[178:180] = b"\xab\xcd"
        assert len(image) == 252
        with open(settings, "wb") as f:
            f.write(image)

        shown = ok(tool, "show", card)
        assert list(shown) == ["ca_num", "se_level", "ti_zone", "re_frame", "re_quality",
                               "sp_volume", "au_enable", "au_parking", "pa_slevel"], shown
        assert shown["ca_num"] == "CAR-1" and shown["ti_zone"] == 21, shown
        assert shown["re_quality"] == -1 and shown["au_enable"] == 1, shown

        shown = ok(tool, "set", card, "ti_zone=0", "re_quality=2", "au_enable=0", "ca_num=XY")
        assert shown["ti_zone"] == 0 and shown["re_quality"] == 2 and shown["ca_num"] == "XY"
        with open(settings, "rb") as f:
            written = f.read()
        expected = bytearray(image)
        struct.pack_into("<i", expected, 192, -12)
        struct.pack_into("<i", expected, 184, 3)
        struct.pack_into("<H", expected, 176, 0)
        expected[80:83] = b"XY\0"
        assert written == bytes(expected), [i for i in range(252) if written[i] != expected[i]]

        # Any bad assignment: an error, and the file stays as it was. The window offers only
        # the entries of its lists (the default skin: 27 time zones, 6 volumes, 2 for
        # au_enable), so nothing outside them is written.
        for bad, mention in [("volume=1", "volume"), ("se_level=abc", "se_level"),
                             ("se_level", "NAME=VALUE"), ("au_enable=70000", "au_enable"),
                             ("sp_volume=999999", "sp_volume takes 0 to 5"),
                             ("sp_volume=-5", "sp_volume takes 0 to 5"),
                             ("sp_volume=6", "not 6"), ("ti_zone=100", "ti_zone takes 0 to 26"),
                             ("ti_zone=-1", "ti_zone"), ("au_enable=2", "au_enable takes 0 to 1"),
                             ("re_quality=-2147483648", "re_quality"),
                             ("ca_num=" + "\uac00" * 6, "ca_num")]:
            fails(tool, "set", card, "se_level=1", bad, mention=mention)
            with open(settings, "rb") as f:
                assert f.read() == bytes(expected), bad
        assert ok(tool, "set", card, "sp_volume=5", "ti_zone=26")["ti_zone"] == 26
        struct.pack_into("<i", expected, 160, 5)
        struct.pack_into("<i", expected, 192, 14)

        shown = ok(tool, "defaults", card)
        assert shown == {"ca_num": "", "se_level": 2, "ti_zone": 21, "re_frame": 1,
                         "re_quality": 1, "sp_volume": 4, "au_enable": 1, "au_parking": 1,
                         "pa_slevel": 0}, shown
        with open(settings, "rb") as f:
            written = f.read()
        assert len(written) == 252 and written[178:180] == b"\xab\xcd"
        assert written[0:80] == bytes(image[0:80]) and written[96:132] == bytes(image[96:132])

        assert ok(tool, "clock", card, "2012 03 05 19 04 09") == {"clock": "2012 03 05 19 04 09"}
        with open(os.path.join(card, "data_time.cfg"), "rb") as f:
            assert f.read() == b"2012 03 05 19 04 09"
        for bad in ["2012 3 5 19 04 09", "2012 13 05 19 04 09", "2013 02 29 00 00 00",
                    "2012 03 05 24 00 00", "2012 03 05 19 60 00", "2012-03-05 19:04:09", ""]:
            fails(tool, "clock", card, bad, mention="YYYY MM DD HH MM SS")
        assert ok(tool, "clock", card, "2012 02 29 23 59 59")["clock"] == "2012 02 29 23 59 59"

        check_files_the_camera_did_not_write(tool, card, settings)
        check_window_of_another_skin(tool, card)

        assert sorted(os.listdir(card)) == ["SETUP", "data_time.cfg"]
        assert os.listdir(os.path.join(card, "SETUP")) == ["config.cfg"]
        fails(tool, "format", card, mention="usage")


if __name__ == "__main__":
    main()
