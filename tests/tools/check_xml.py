#!/usr/bin/env python3
"""Checks `tark810-tool xml`: the tree, the error record and the failure exits.

usage: check_xml.py TOOL SAMPLE_XML
"""
import json
import os
import subprocess
import sys
import tempfile


def run(tool, *args):
    return subprocess.run([tool, "xml", *args], capture_output=True, text=True, timeout=60)


def load(tool, path):
    result = run(tool, path)
    assert result.returncode == 0, (path, result.returncode, result.stderr)
    try:
        return json.loads(result.stdout)
    except json.JSONDecodeError as error:
        raise AssertionError(f"output of {path} is not valid JSON ({error}): {result.stdout[:200]}")


def child(node, tag, **attributes):
    for c in node["children"]:
        if c["name"] == tag and all([k, v] in c["attributes"] for k, v in attributes.items()):
            return c
    raise AssertionError(f"no child {tag} {attributes} in {node['name']}")


def main():
    tool, sample = sys.argv[1], sys.argv[2]

    doc = load(tool, sample)
    assert doc["ok"] is True and doc["error"] is None, doc
    root = doc["root"]
    assert root["name"] == "AppRegistry" and root["kind"] == 0, root["name"]
    assert child(root, "company")["value"] == "Tark"
    assert child(root, "appliction")["value"] != ""
    volume = child(child(root, "section", name="Config"), "key", type="dword", default="100")
    assert volume["value"] == "Volume" and volume["children"] == [], volume

    with tempfile.TemporaryDirectory() as tmp:
        def write(name, data):
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        # UTF-16 text: positions count code units after the byte-order mark.
        doc = load(tool, write("wide.xml", b"\xff\xfe" + "<a><b>\u00e9</c></a>".encode("utf-16-le")))
        assert doc["ok"] is False, doc
        assert doc["error"] == {"code": 3, "message": "'<b> ... </c>' is not wel-formed.",
                                "position": 11}, doc["error"]
        assert doc["root"]["children"][0]["value"] == "\u00e9", doc["root"]

        # 8-bit text: every line ends in CR LF, and positions count those breaks.
        doc = load(tool, write("narrow.xml", b"<a>\n<b/ >\n</a>\n"))
        assert doc["ok"] is False
        assert doc["error"] == {"code": 1, "message": "Element must be closed.", "position": 8}, doc

        # A failure without a recorded error still shows what was parsed.
        doc = load(tool, write("cut.xml", b'<a x="1" y="2'))
        assert doc["ok"] is False and doc["error"] is None, doc
        assert doc["root"]["attributes"] == [["x", "1"], ["y", ""]], doc["root"]

        for path in (write("empty.xml", b""), os.path.join(tmp, "missing.xml")):
            result = run(tool, path)
            assert result.returncode != 0 and result.stdout == "", (path, result)
            assert "cannot read" in result.stderr, result.stderr

    result = run(tool)
    assert result.returncode != 0 and "usage" in result.stderr, result
    print("ok")


if __name__ == "__main__":
    main()
