#!/usr/bin/env python3
"""Checks `tark810-tool camera-config` on a small card folder made here.

usage: check_camera_config.py TOOL
"""
import json
import os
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

        shown = ok(tool, "set", card, "ti_zone=0", "re_quality=2", "au_enable=3", "ca_num=XY")
        assert shown["ti_zone"] == 0 and shown["re_quality"] == 2 and shown["ca_num"] == "XY"
        with open(settings, "rb") as f:
            written = f.read()
        expected = bytearray(image)
        struct.pack_into("<i", expected, 192, -12)
        struct.pack_into("<i", expected, 184, 3)
        struct.pack_into("<H", expected, 176, 3)
        expected[80:83] = b"XY\0"
        assert written == bytes(expected), [i for i in range(252) if written[i] != expected[i]]

        # Any bad assignment: an error, and the file stays as it was.
        for bad, mention in [("volume=1", "volume"), ("se_level=abc", "se_level"),
                             ("se_level", "NAME=VALUE"), ("au_enable=70000", "au_enable"),
                             ("ca_num=" + "\uac00" * 6, "ca_num")]:
            fails(tool, "set", card, "se_level=5", bad, mention=mention)
            with open(settings, "rb") as f:
                assert f.read() == bytes(expected), bad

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

        assert sorted(os.listdir(card)) == ["SETUP", "data_time.cfg"]
        assert os.listdir(os.path.join(card, "SETUP")) == ["config.cfg"]
        fails(tool, "format", card, mention="usage")


if __name__ == "__main__":
    main()
