#!/usr/bin/env python3
"""Checks the files the build wrote for the package, as their readers see them:

- the tool's manual page describes every command and option of `tark810-tool help`, and both
  manual pages pass man's own warnings (the check lintian makes);
- the bash completion offers every command, the subcommands, options and option values;
- the AppStream description passes `appstreamcli validate`, the desktop entry
  `desktop-file-validate`;
- the changelog's top entry is the package's version and the release date.

usage: check_package_files.py TOOL OUT_DIR SOURCE_DIR VERSION DATE APP_ID
"""
import gzip
import os
import re
import subprocess
import sys
import tempfile

TOOL, OUT, SOURCE, VERSION, DATE, APP_ID = sys.argv[1:7]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # the test leaves nothing in the source tree
import make_package_files as files  # noqa: E402

problems = []


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


commands = files.tool_commands(TOOL)
tool_page = os.path.join(SOURCE, "docs", "man", "tark810-tool.1.md")
problems += files.check(commands, tool_page)

# Both pages through man, which reports what troff finds wrong (lintian's
# manpage-has-errors-from-man); the tool's page has a section per command.
for page in ("tark810.1.gz", "tark810-tool.1.gz"):
    with gzip.open(os.path.join(OUT, page), "rt", encoding="utf-8") as f:
        text = f.read()
    with tempfile.NamedTemporaryFile("w", suffix=".1", delete=False) as f:
        f.write(text)
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", f.name], env=env)
    os.unlink(f.name)
    if result.returncode != 0 or result.stderr.strip():
        problems.append(f"{page}: man reports: {result.stderr.strip() or result.returncode}")
    if page == "tark810-tool.1.gz":
        for command in commands:
            if f".SS {command.name}\n" not in text:
                problems.append(f"{page}: no section for the command {command.name}")
    else:
        rows = files.keyboard_rows(os.path.join(SOURCE, "docs", "keyboard.md"))
        if not rows or any(f"\\fB{files.escape(key)}\\fR" not in text for key, _ in rows):
            problems.append(f"{page}: the keys of docs/keyboard.md are missing")


def complete(line, cwd):
    """What the completion offers for the command line `line` (completing its last word)."""
    words = line.split(" ")
    script = (f"source {os.path.join(OUT, 'tark810-tool.bash')}\n"
              f"COMP_WORDS=({' '.join(repr(w) for w in words)})\n"
              f"COMP_CWORD={len(words) - 1}\n"
              "_tark810_tool\n"
              "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
    result = run(["bash", "--norc", "--noprofile", "-c", script], cwd=cwd)
    if result.returncode != 0 or result.stderr:
        problems.append(f"completion of {line!r} failed: {result.stderr.strip()}")
    return {w for w in result.stdout.split("\n") if w}


with tempfile.TemporaryDirectory() as folder:
    os.mkdir(os.path.join(folder, "card"))
    open(os.path.join(folder, "clip.mp4"), "w").close()
    names = {c.name for c in commands}
    # (line, what it offers, the command the case needs or None)
    cases = [
        ("tark810-tool ", names | {"help"}, None),
        ("tark810-tool te", {n for n in names if n.startswith("te")}, None),
        ("tark810-tool pack ", {"write", "list", "show"}, "pack"),
        ("tark810-tool telemetry clip.mp4 --format ", {"json", "csv", "gpx"}, "telemetry"),
        ("tark810-tool format --si", {"--size"}, "format"),
        ("tark810-tool format --size ", set(), "format"),
        ("tark810-tool probe ", {"card", "clip.mp4"}, "probe"),
        ("tark810-tool render --skin-dir ", {"card"}, "render"),
    ]
    cases += [(f"tark810-tool {c.name} --", set(c.options), c.name) for c in commands]
    for line, expected, needs in cases:
        if needs is not None and needs not in names:
            continue
        offered = complete(line, folder)
        if offered != expected:
            problems.append(f"completion of {line!r}: {sorted(offered)}, "
                            f"expected {sorted(expected)}")

metainfo = os.path.join(OUT, f"{APP_ID}.metainfo.xml")
result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
if result.returncode != 0:
    problems.append(f"appstreamcli validate: {result.stdout.strip()} {result.stderr.strip()}")
result = run(["desktop-file-validate", os.path.join(SOURCE, "skins", "default", "tark810.desktop")])
if result.returncode != 0 or result.stdout.strip():
    problems.append(f"desktop-file-validate: {result.stdout.strip()} {result.stderr.strip()}")

with open(os.path.join(SOURCE, "packaging", "changelog"), encoding="utf-8") as f:
    changelog = f.read()
top = re.match(r"tark810 \(([^)]+)\)", changelog)
trailer = re.search(r"^ -- .+>  \w{3}, (\d{2}) (\w{3}) (\d{4}) ", changelog, re.M)
months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
if not top or top.group(1) != VERSION:
    problems.append(f"changelog: the top entry is not version {VERSION}")
if not trailer or (f"{trailer.group(3)}-{months.index(trailer.group(2)) + 1:02d}-"
                   f"{trailer.group(1)}") != DATE:
    problems.append(f"changelog: the top entry is not dated {DATE} (TARK_RELEASE_DATE)")

for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
