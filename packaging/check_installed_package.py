#!/usr/bin/env python3
"""Installs the package on this machine with apt-get, uses what it installed as a user would,
removes it again and checks that nothing of it is left:

- every file of the package is in place: the programs on the PATH, the data folder, the desktop
  entry, icons, AppStream description, manual pages and bash completion;
- the installed tool writes a demo card and reads it back (scan finds the viewer's settings
  description and skin pack in the data folder, probe and telemetry read the recordings);
- the installed viewer, started off screen in an empty home, shows its first window, the
  password setting window, with the installed skin folder as its working folder;
- after `apt-get purge` no file or folder of the package remains, nor any package the install
  pulled in.

usage: check_installed_package.py PACKAGE.deb
Exits with 77, saying why, where it cannot install: not root and no sudo without a password,
no apt-get, or a tark810 package installed already (which it does not replace).
"""
import glob
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
NAME = "tark810"
DATA = "/usr/share/tark810"


def skip(reason):
    print(f"package install check skipped: {reason}")
    sys.exit(SKIPPED)


def fail(message):
    print(f"package install check failed: {message}", file=sys.stderr)
    sys.exit(1)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def installed_packages():
    listing = run(["dpkg-query", "-W", "-f", "${Package}:${Architecture} ${Status}\n"]).stdout
    return {line.split()[0] for line in listing.splitlines() if line.endswith("ok installed")}


def privileged():
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and run(["sudo", "-n", "true"]).returncode == 0:
        return ["sudo", "-n"]
    skip("installing needs root: this is not root, and there is no sudo that asks no password")


def apt(prefix, *args):
    # Another apt-get on the machine holds the lock for a while: wait for it.
    command = prefix + ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "-q",
                        "-o", "DPkg::Lock::Timeout=600", *args]
    result = run(command)
    if result.returncode != 0:
        fail(f"{' '.join(args)}: {result.stdout[-2000:]}{result.stderr[-2000:]}")
    return result


def package_paths(deb):
    """The files and folders of the package, as absolute paths."""
    tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True)
    names = subprocess.run(["tar", "-t"], input=tree.stdout, capture_output=True, check=True)
    paths = {os.path.normpath("/" + name) for name in names.stdout.decode().splitlines()
             if name.strip()}
    paths.discard("/")
    return paths


def check_files():
    expected = ["/usr/bin/tark810", "/usr/bin/tark810-tool", f"{DATA}/tark810.xml",
                f"{DATA}/tark810.vrk", f"{DATA}/Report.src", f"{DATA}/skin/main_bg.bmp",
                "/usr/share/applications/tark810.desktop",
                "/usr/share/icons/hicolor/48x48/apps/tark810.png",
                "/usr/share/man/man1/tark810.1.gz", "/usr/share/man/man1/tark810-tool.1.gz",
                "/usr/share/bash-completion/completions/tark810-tool",
                "/usr/share/doc/tark810/copyright",
                ]
    missing = [path for path in expected if not os.path.exists(path)]
    # The map's web engine view, which the viewer loads when a map is first shown, in the
    # architecture's library folder.
    if not glob.glob("/usr/lib/*/tark810/libtark_web_view.so"):
        missing.append("/usr/lib/<multiarch>/tark810/libtark_web_view.so")
    # The tool's commands but its search, which it loads for them.
    if not glob.glob("/usr/lib/*/tark810/libtark_tool_commands.so"):
        missing.append("/usr/lib/<multiarch>/tark810/libtark_tool_commands.so")
    # The main window's module, which the viewer loads once the password has been given.
    if not glob.glob("/usr/lib/*/tark810/libtark_main_window.so"):
        missing.append("/usr/lib/<multiarch>/tark810/libtark_main_window.so")
    if missing:
        fail(f"not installed: {', '.join(missing)}")
    if not any(name.endswith(".metainfo.xml") for name in os.listdir("/usr/share/metainfo")):
        fail("no AppStream description in /usr/share/metainfo")
    if shutil.which("tark810-tool") != "/usr/bin/tark810-tool":
        fail("tark810-tool is not the installed one on the PATH")
    result = run(["man", "-w", "tark810-tool"])
    if result.returncode != 0 or not result.stdout.startswith("/usr/share/man/"):
        fail(f"man does not find the installed page: {result.stdout}{result.stderr}")
    result = run(["bash", "--norc", "-c",
                  "source /usr/share/bash-completion/completions/tark810-tool && "
                  "complete -p tark810-tool"])
    if result.returncode != 0:
        fail(f"the installed bash completion does not load: {result.stderr}")


def tool(*args, cwd):
    result = run(["/usr/bin/tark810-tool", *args], cwd=cwd, timeout=300)
    if result.returncode != 0:
        fail(f"tark810-tool {' '.join(args)}: {result.stderr.strip()}")
    return result.stdout


def check_tool(work):
    card = os.path.join(work, "card")
    written = json.loads(tool("make-demo-card", card, cwd=work))
    if written["recordings"] < 1:
        fail("the demo card holds no recording")
    # No pack is named: scan takes the viewer's own from the data folder.
    scanned = json.loads(tool("scan", card, cwd=work))
    recordings = scanned["recordings"]
    if len(recordings) != written["recordings"]:
        fail(f"scan found {len(recordings)} recordings of {written['recordings']}")
    event = next((r["path"] for r in recordings if "/EVENT/" in r["path"]), recordings[0]["path"])
    probed = json.loads(tool("probe", event, cwd=work))
    if probed["duration"] <= 0 or probed["videoCount"] < 1 or probed["telemetryLines"] < 1:
        fail(f"probe of {event}: {probed}")
    if "<trkpt" not in tool("telemetry", event, "--format", "gpx", cwd=work):
        fail(f"the telemetry of {event} has no GPS track")


def check_viewer(work):
    """The first window shows: its show event reaches Qt's accessibility layer, which names it."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    env.update(HOME=home, QT_QPA_PLATFORM="offscreen",
               QT_LOGGING_RULES="qt.accessibility.cache.debug=true")
    viewer = subprocess.Popen(["/usr/bin/tark810"], cwd=work, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    shown = None
    texts = []
    pending = b""
    deadline = time.monotonic() + 120
    try:
        while shown is None and time.monotonic() < deadline:
            ready, _, _ = select.select([viewer.stderr], [], [], 1.0)
            if not ready:
                if viewer.poll() is not None:
                    break
                continue
            chunk = os.read(viewer.stderr.fileno(), 65536)
            if not chunk:
                break
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in (raw.decode("utf-8", "replace") for raw in lines):
                texts += re.findall(r'name="([^"]*)" role=StaticText', line)
                match = re.search(r'name="([^"]*)" role=(Dialog|AlertMessage).*obj=(\w+)', line)
                if match and shown is None:
                    shown = match.groups()
        working_folder = os.readlink(f"/proc/{viewer.pid}/cwd") if viewer.poll() is None else ""
    finally:
        if viewer.poll() is None:
            viewer.terminate()
            try:
                viewer.wait(10)
            except subprocess.TimeoutExpired:
                viewer.kill()
                viewer.wait()
    if shown is None:
        fail(f"the installed viewer showed no window (exit status {viewer.returncode})")
    if shown[2] != "CSetDlg":
        fail(f"the installed viewer's first window is {shown[2]} \"{shown[0]}\": "
             f"{' / '.join(texts)}")
    if working_folder != f"{DATA}/skin":
        fail(f"the viewer works in {working_folder}, not in its skin folder {DATA}/skin")
    print(f"the installed viewer shows \"{shown[0]}\" and works in {working_folder}")


def main():
    deb = os.path.abspath(sys.argv[1])
    if not shutil.which("apt-get"):
        skip("this machine has no apt-get")
    if any(p.startswith(f"{NAME}:") for p in installed_packages()):
        skip(f"a {NAME} package is installed already; the check does not replace it "
             f"(apt-get purge {NAME} lets it run)")
    prefix = privileged()
    paths = package_paths(deb)
    existed = {path for path in paths if os.path.lexists(path)}
    before = installed_packages()

    apt(prefix, "install", "--no-install-recommends", deb)
    after = installed_packages()
    pulled = sorted(after - before)
    try:
        if before - after:
            fail(f"installing removed {', '.join(sorted(before - after))}")
        check_files()
        with tempfile.TemporaryDirectory() as work:
            check_tool(work)
            check_viewer(work)
    finally:
        # What the install pulled in goes with the package.
        apt(prefix, "purge", *[p.split(":")[0] for p in pulled])

    left = sorted(path for path in paths - existed if os.path.lexists(path))
    if left:
        fail(f"left after removal: {', '.join(left[:20])}")
    # Only what this install pulled in is compared: others may use apt-get meanwhile.
    remaining = sorted(set(pulled) & installed_packages())
    if remaining:
        fail(f"still installed after removal: {', '.join(remaining)}")
    print(f"installed, used and removed {os.path.basename(deb)}; nothing of it is left")


if __name__ == "__main__":
    main()
