#!/usr/bin/env python3
"""Checks `tark810-tool telemetry-lines`: records as the parser leaves them, and bad input.

usage: check_telemetry_lines.py TOOL
"""
import calendar
import json
import struct
import os
import subprocess
import sys
import tempfile


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def run(tool, path, zone="KST-9"):
    env = dict(os.environ, TZ=zone)
    return subprocess.run([tool, "telemetry-lines", path], capture_output=True, env=env,
                          timeout=60)


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "lines.txt")
        lines = [
            b"100\t[G]+0.12 Y:-0.98 Z:+0.03",
            b"1001\tG$GPRMC,123519.00,A,3723.2475,S,12158.3416,W,022.40,084.4,230394,,,A*6A",
            b"1002\tP$050312,190409,087.50",
            b"1500\tG$GPRMC,123520,V,,,,,0.00,0.00,230394,,,N",
            b"1600\tG$GPRMC,123519,A,4807.038,N",
            b"-5\tunknown line",
            # A line far longer than the parser's buffer, with odd bytes in it.
            b"1700\t[" + b"\xff\x00" * 1500,
        ]
        with open(path, "wb") as f:
            f.write(b"\n".join(lines) + b"\n")
        result = run(tool, path)
        assert result.returncode == 0, result.stderr
        records = [json.loads(line) for line in result.stdout.decode().splitlines()]
        assert len(records) == len(lines), records

        sample = records[0]
        assert sample["result"] == 1 and sample["isSample"] == 1, sample
        assert sample["sample"] == {"x": 24, "y": -96, "z": 6, "timeMs": 100}, sample
        assert sample["fix"]["timeMs"] == 0 and sample["dateTimeRecord"]["valid"] == 0

        fix = records[1]["fix"]
        assert records[1]["result"] == 1 and records[1]["isSample"] == 0
        assert (fix["hour"], fix["minute"], fix["second"]) == (12, 35, 19), fix
        assert (fix["year"], fix["month"], fix["day"], fix["valid"]) == (94, 3, 23, 1), fix
        assert f32(fix["latitude"]) == f32(-3723.2475), fix
        assert f32(fix["longitude"]) == f32(-12158.3416), fix
        assert abs(fix["speedKmh"] - 22.4 * 1.852) < 1e-4 and fix["course"] == 84.4, fix
        assert fix["dateTime"] == calendar.timegm((1994, 3, 23, 12, 35, 19)), fix
        assert fix["timeMs"] == 1001

        record = records[2]
        assert record["isDateTime"] == 1 and record["result"] == 1, record
        # 19:04:09 on 5 March 2012 in a zone nine hours ahead of UTC.
        assert record["dateTimeRecord"] == {"timeMs": 1002,
                                            "dateTime": calendar.timegm((2012, 3, 5, 10, 4, 9)),
                                            "speed": 87.5, "valid": 1}, record

        # Without a fix the empty fields collapse: too few fields remain for a date.
        nofix = records[3]
        assert nofix["result"] == 0 and nofix["fix"]["valid"] == 0, nofix
        assert nofix["fix"]["longitude"] == -230394 and nofix["fix"]["dateTime"] == 0, nofix
        short = records[4]
        assert short["result"] == 0 and short["fix"]["hour"] == 12, short
        assert short["fix"]["dateTime"] == 0, short
        assert records[5]["result"] == 0 and records[5]["isSample"] == 0, records[5]
        assert records[6]["result"] == 1 and records[6]["sample"]["timeMs"] == 1700, records[6]

        # The same record in another zone: the local clock decides the instant.
        result = run(tool, path, zone="UTC0")
        record = json.loads(result.stdout.decode().splitlines()[2])
        assert record["dateTimeRecord"]["dateTime"] == calendar.timegm((2012, 3, 5, 19, 4, 9))

        # Bad input: a clear error and no output.
        for bad in [b"100 [G]+0.12\n", b"x\t[G]\n", b"99999999999\t[G]\n"]:
            with open(path, "wb") as f:
                f.write(bad)
            result = run(tool, path)
            assert result.returncode != 0 and result.stdout == b"", (bad, result)
            assert b"timeMs" in result.stderr, result.stderr
        result = run(tool, os.path.join(tmp, "missing.txt"))
        assert result.returncode != 0 and b"cannot open" in result.stderr, result.stderr


if __name__ == "__main__":
    main()
