#!/usr/bin/env python3
"""Checks `tark810-tool digest` against MD5 of the UTF-8 password and a zero byte.

usage: check_digest.py TOOL
"""
import hashlib
import json
import subprocess
import sys


def main():
    tool = sys.argv[1]
    for password in ["abc", "", "P\u00e4sswort \ube44\ubc00", "x" * 200]:
        expected = hashlib.md5(password.encode() + b"\0").hexdigest()
        result = subprocess.run([tool, "digest", password], capture_output=True, timeout=60)
        assert result.returncode == 0, result.stderr
        assert json.loads(result.stdout) == {"digest": expected}, (password, result.stdout)
        result = subprocess.run([tool, "digest", "--stdin"], input=password.encode() + b"\n",
                                capture_output=True, timeout=60)
        assert json.loads(result.stdout) == {"digest": expected}, (password, result.stdout)
    assert hashlib.md5(b"abc\0").hexdigest() != hashlib.md5(b"abc").hexdigest()
    result = subprocess.run([tool, "digest"], capture_output=True, timeout=60)
    assert result.returncode != 0 and b"usage" in result.stderr, result


if __name__ == "__main__":
    main()
