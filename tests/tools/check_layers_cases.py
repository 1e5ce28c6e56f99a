#!/usr/bin/env python3
"""Checks scripts/check_layers.py on small source trees made here: what it finds, what it lets
pass, and how its allow-list is kept.

usage: check_layers_cases.py CHECK_LAYERS_SCRIPT
"""
import os
import subprocess
import sys
import tempfile

# Three libraries in a row (low <- mid <- top), and a second one on the low library.
BASE = {
    "src/CMakeLists.txt": "add_subdirectory(low)\nadd_subdirectory(mid)\n",
    "src/low/CMakeLists.txt": (
        "# Comments name no link: target_link_libraries(low top)\n"
        "add_library(low STATIC low.cpp)\n"
        "target_link_libraries(low PUBLIC ext_warnings PkgConfig::GST ${CMAKE_DL_LIBS})\n"),
    "src/low/low.h": "#pragma once\n#include <string>\n",
    "src/low/low.cpp": '#include "low/low.h"\n#include "generated.moc"\n',
    "src/mid/CMakeLists.txt": (
        "add_library(mid STATIC\n  mid.cpp\n)\n"
        "if(NOT CORE_ONLY)\n  add_library(top STATIC)\n"
        "  target_sources(top PRIVATE top.cpp \"${CMAKE_CURRENT_SOURCE_DIR}/only_top.cpp\")\n"
        "  target_link_libraries(top PRIVATE mid)\nendif()\n"
        "target_link_libraries(mid PUBLIC low)\n"
        "add_library(side STATIC side.cpp)\ntarget_link_libraries(side PUBLIC low)\n"),
    "src/mid/mid.h": '#pragma once\n#include "low/low.h"\n',
    "src/mid/mid.cpp": '#include "mid/mid.h"\n#include "mid_record.h"\n',
    # Header-only: it belongs to mid, the lowest library of its folder that includes it.
    "src/mid/mid_record.h": "#pragma once\n",
    "src/mid/top.h": '#pragma once\n#include "mid/mid.h"\n',
    "src/mid/top.cpp": '#include "mid/top.h"\n#include "low/low.h"\n#include "mid/mid_record.h"\n',
    "src/mid/only_top.cpp": '#include "mid/top.h"\n',
    "src/mid/side.h": "#pragma once\n",
    "src/mid/side.cpp": '#include "mid/side.h"\n',
}


def run(script, files, allow=None):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        command = [sys.executable, script, "--root", root]
        if allow is not None:
            command += ["--allow", os.path.join(root, "allowed.txt")]
            with open(command[-1], "w", encoding="utf-8") as f:
                f.write(allow)
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
        return result.returncode, result.stdout + result.stderr


def changed(edits):
    return {**BASE, **edits}


def main():
    script = sys.argv[1]

    code, out = run(script, BASE)
    assert code == 0, out
    assert "4 libraries, 3 links between them; 10 files" in out, out
    assert "1 naming no file under src/" in out, out

    # (files, the finding's key, its message), each on its own tree.
    cases = [
        # Up: the low library includes a header of a library above it.
        (changed({"src/low/low.cpp": '#include "mid/mid.h"\n'}),
         "include src/low/low.cpp -> src/mid/mid.h", "low does not link mid"),
        # Sideways: side and mid both stand on low, neither links the other.
        (changed({"src/mid/side.cpp": '#include "mid/side.h"\n#include "mid/mid.h"\n'}),
         "include src/mid/side.cpp -> src/mid/mid.h", "side does not link mid"),
        # A header-only header counts as its lowest user's in its folder, mid's.
        (changed({"src/low/low.h": '#pragma once\n#include "mid/mid_record.h"\n'}),
         "include src/low/low.h -> src/mid/mid_record.h", "low does not link mid"),
        # In a header: low's header pulls in a header of the side library.
        (changed({"src/low/low.h": '#pragma once\n#include "mid/side.h"\n'}),
         "include src/low/low.h -> src/mid/side.h", "low does not link side"),
        (changed({"src/low/CMakeLists.txt": BASE["src/low/CMakeLists.txt"]
                  + "target_link_libraries(low PRIVATE top)\n"}),
         "link-circle low mid top", "low -> top -> mid -> low"),
        # Within one library, so no arrow points up.
        (changed({"src/mid/mid.h": '#pragma once\n#include "mid/mid_record.h"\n',
                  "src/mid/mid_record.h": '#pragma once\n#include "mid/mid.h"\n'}),
         "include-circle src/mid/mid.h src/mid/mid_record.h",
         "src/mid/mid.h -> src/mid/mid_record.h -> src/mid/mid.h"),
        (changed({"src/mid/stray.cpp": '#include "mid/mid.h"\n'}),
         "unowned src/mid/stray.cpp", "no library lists it"),
    ]
    for files, key, message in cases:
        code, out = run(script, files)
        assert code == 1, (key, out)
        assert f"1 finding(s):\n  {key}  (" in out and message in out, (key, out)

        # Listed with its reason, the same finding is known and passes ...
        code, out = run(script, files, allow=f"# known\n{key}  # moves this week\n")
        assert code == 0 and "1 known finding(s)" in out, (key, out)
        # ... and once it no longer occurs, its line has to go.
        code, out = run(script, BASE, allow=f"\n{key}  # moves this week\n")
        assert code == 1 and "no longer occur" in out and f"line 2: {key}" in out, (key, out)

    # An allowed finding without its reason is refused, not taken.
    code, out = run(script, cases[0][0], allow=f"{cases[0][1]}\n")
    assert code == 2 and "needs its reason" in out, out
    # A known finding does not hide a new one.
    files = changed({"src/low/low.cpp": '#include "mid/mid.h"\n#include "mid/side.h"\n'})
    code, out = run(script, files, allow=f"{cases[0][1]}  # moves\n")
    assert code == 1 and "include src/low/low.cpp -> src/mid/side.h" in out, out
    assert "1 known finding(s)" in out, out

    # Includes beside the including file resolve there first, as the compiler does.
    files = changed({"src/low/low.cpp": '#include "low.h"\n#include "mid.h"\n',
                     "src/low/mid.h": "#pragma once\n"})
    code, out = run(script, files)
    assert code == 0, out

    code, out = run(script, {"src/CMakeLists.txt": "add_subdirectory(a)\n"})
    assert code == 2 and "no library found" in out, out
    code, out = run(script, changed({"src/mid/CMakeLists.txt": "add_library(mid STATIC"}))
    assert code == 2 and "unclosed" in out, out
    print("check_layers cases passed")


if __name__ == "__main__":
    main()
