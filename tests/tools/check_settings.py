#!/usr/bin/env python3
"""Checks `tark810-tool settings get/set` on a settings file in a temporary config folder.

usage: check_settings.py TOOL
"""
import json
import os
import subprocess
import sys
import tempfile

KEY = "Software\\Tark\\TARK810 Viewer"


def run(tool, env, *args):
    result = subprocess.run([tool, "settings", *args], capture_output=True, env=env, timeout=60)
    return result.returncode, result.stdout, result.stderr


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_CONFIG_HOME=home)
        assert json.loads(run(tool, env, "get", KEY, "LastOpen")[1]) == {"found": False}

        # --if-empty writes only over a missing or empty text: the user's choice is kept.
        assert json.loads(run(tool, env, "set", KEY, "LastOpen", "", )[1]) == {"written": True}
        for value, written in [("/card", True), ("/other", False)]:
            out = run(tool, env, "set", KEY, "LastOpen", value, "--if-empty")[1]
            assert json.loads(out) == {"written": written}, (value, out)
        got = json.loads(run(tool, env, "get", KEY.upper(), "lastopen")[1])
        assert got == {"found": True, "type": "string", "value": "/card"}, got

        assert run(tool, env, "set", KEY + "\\Config", "Volume", "4294967295", "--dword")[0] == 0
        got = json.loads(run(tool, env, "get", KEY + "\\Config", "Volume")[1])
        assert got == {"found": True, "type": "dword", "value": 4294967295}, got
        for bad in ["-1", "4294967296", "12x", ""]:
            code, _, err = run(tool, env, "set", KEY, "V", bad, "--dword")
            assert code != 0 and b"DWORD" in err, (bad, err)

        # Another program's section in the same file survives every write.
        path = os.path.join(home, "tark810", "settings.reg")
        with open(path, "a", encoding="utf-8") as f:
            f.write('\n[HKEY_CURRENT_USER\\Software\\Other]\n"Keep"="me"\n')
        run(tool, env, "set", KEY, "LastOpen", "/third")
        assert '"Keep"="me"' in open(path, encoding="utf-8").read()

        assert run(tool, env, "frob")[0] != 0
        assert run(tool, env, "get", KEY)[0] != 0


if __name__ == "__main__":
    main()
