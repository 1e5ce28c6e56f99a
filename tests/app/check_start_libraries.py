#!/usr/bin/env python3
"""The viewer program loads nothing of playback, export, reports or maps before its password
window: none of their libraries is among those the dynamic linker loads with the program, and
its main window's module, which carries them, is where the program looks for it and loads them.

usage: check_start_libraries.py VIEWER MAIN_WINDOW_MODULE
"""
import os
import re
import subprocess
import sys

# Libraries the main window needs only once the password has been given: media (GStreamer and
# what it brings), the network (Qt's and its authentication), the export's overlay (cairo), the
# card's drive list (blkid), the report's workbook (zlib is everywhere, so not listed).
LATER = [r"libgst[a-z]*-1\.0", r"libQt6Network", r"libcairo", r"libblkid", r"libgssapi_krb5",
         r"libproxy", r"libsqlite3", r"libQt6WebEngine"]


def loaded_with(path):
    """The shared libraries the dynamic linker loads with `path`, by file name."""
    done = subprocess.run(["ldd", path], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"ldd {path}: {done.stderr.strip()}")
    return {line.split()[0] for line in done.stdout.splitlines() if ".so" in line}


def later_ones(names):
    return sorted(name for name in names if any(re.match(p, name) for p in LATER))


def main():
    viewer, module = sys.argv[1], sys.argv[2]
    failures = []
    early = later_ones(loaded_with(viewer))
    if early:
        failures.append(f"{os.path.basename(viewer)} loads at its start: {', '.join(early)}")
    # The loader looks in lib/ beside bin/ first, which is where the build puts the module.
    expected = os.path.normpath(os.path.join(os.path.dirname(viewer), "..", "lib",
                                             os.path.basename(module)))
    if os.path.normpath(module) != expected:
        failures.append(f"the module is at {module}, the program looks at {expected}")
    carried = later_ones(loaded_with(module))
    for needed in (r"libgstreamer-1\.0", r"libQt6Network", r"libcairo"):
        if not any(re.match(needed, name) for name in carried):
            failures.append(f"the module does not carry {needed}: it loads {sorted(carried)}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{os.path.basename(viewer)}: {len(loaded_with(viewer))} libraries at its start; "
          f"the module adds {len(carried)} of the later ones")


if __name__ == "__main__":
    main()
