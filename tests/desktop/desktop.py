"""A real X desktop for window tests: a private Xvfb with the openbox window manager, real
input through XTest (xdotool), and the window manager's view of the windows (stacking, the
active window, positions) and screenshots read back as pixels.

Each Desktop starts its own X server on a free display number (Xvfb -displayfd) and gives the
programs it starts their own HOME and XDG folders, so tests can run side by side. Nothing here
knows the viewer; viewer.py builds on it.

    with Desktop("first_start", out_dir) as desk:
        app = desk.start(["/path/to/program"])
        window = desk.wait_window(lambda w: w.title == "Main", "the main window")
        desk.click(window.x + 10, window.y + 10)
        desk.screenshot("after_click")

When no X server can be started (tools missing, Xvfb failing), Desktop raises Skip with the
reason; the runner turns it into the skipped status of the test, never into a silent pass.
"""
import os
import ctypes
import ctypes.util
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo")


class Skip(Exception):
    """No desktop can be had here; the message says why."""


class Timeout(AssertionError):
    pass


def wait_until(condition, timeout, what, interval=0.05):
    """Polls `condition` until it gives a true value and returns that value; fails with `what`
    (and the last value seen) once `timeout` seconds have passed."""
    # The sanitizer run's programs are several times slower: it lets every wait last longer.
    deadline = time.monotonic() + timeout * max(1, int(os.environ.get("TARK_TEST_TIME_SCALE", "1")))
    last = None
    while True:
        last = condition()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what} (last: {last!r})")
        time.sleep(interval)


class Image:
    """A screenshot: width, height and 8-bit RGB pixels, row by row."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, width, height):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + width), min(self.height, y + height)
        rows = bytearray()
        for row in range(y0, y1):
            start = (row * self.width + x0) * 3
            rows += self.rgb[start:start + (x1 - x0) * 3]
        return Image(max(0, x1 - x0), max(0, y1 - y0), rows)

    def colours(self):
        """How many pixels of each colour, as {(r, g, b): count}."""
        counts = {}
        rgb = self.rgb
        for i in range(0, len(rgb), 3):
            key = (rgb[i], rgb[i + 1], rgb[i + 2])
            counts[key] = counts.get(key, 0) + 1
        return counts

    def share_near(self, colour, tolerance=24):
        """The share of pixels within `tolerance` of `colour` in each channel."""
        if self.width * self.height == 0:
            return 0.0
        near = sum(count for key, count in self.colours().items()
                   if all(abs(a - b) <= tolerance for a, b in zip(key, colour)))
        return near / (self.width * self.height)

    def save_png(self, path):
        stride = self.width * 3
        raw = bytearray()
        for row in range(self.height):
            raw.append(0)
            raw += self.rgb[row * stride:(row + 1) * stride]

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0,
                                                 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 1)))
            out.write(chunk(b"IEND", b""))


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the channel masks.
    _fields_ = [(name, ctypes.c_int) for name in
                ("width", "height", "xoffset", "format")] + [("data", ctypes.c_void_p)] + [
                (name, ctypes.c_int) for name in
                ("byte_order", "bitmap_unit", "bitmap_bit_order", "bitmap_pad", "depth",
                 "bytes_per_line", "bits_per_pixel")] + [
                (name, ctypes.c_ulong) for name in ("red_mask", "green_mask", "blue_mask")]


_xlib = None


def _load_xlib():
    global _xlib
    if _xlib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XDefaultScreen.argtypes = [ctypes.c_void_p]
        lib.XDisplayWidth.argtypes = lib.XDisplayHeight.argtypes = [ctypes.c_void_p,
                                                                     ctypes.c_int]
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        _xlib = lib
    return _xlib


def read_screen(display):
    """An Image of the whole screen of `display` (a TrueColor screen with 8-bit channels),
    read with one GetImage of the root window. (xwd -root is no help here: on a screen with
    many visuals it reads the screen window by window and leaves windows mapped after the
    first one black.)"""
    xlib = _load_xlib()
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open the display {display}")
    try:
        screen = xlib.XDefaultScreen(connection)
        width = xlib.XDisplayWidth(connection, screen)
        height = xlib.XDisplayHeight(connection, screen)
        pointer = xlib.XGetImage(connection, xlib.XDefaultRootWindow(connection), 0, 0, width,
                                 height, 0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not pointer:
            raise RuntimeError("the screen could not be read")
        try:
            image = pointer.contents
            step = image.bits_per_pixel // 8
            masks = (image.red_mask, image.green_mask, image.blue_mask)
            if step not in (3, 4) or sorted(masks) != [0xFF, 0xFF00, 0xFF0000]:
                raise ValueError(f"unexpected screen format: {image.bits_per_pixel} bits a pixel")
            pixels = ctypes.string_at(image.data, image.bytes_per_line * height)
            stride = image.bytes_per_line
        finally:
            xlib.XDestroyImage(pointer)
    finally:
        xlib.XCloseDisplay(connection)
    # Where each channel's byte sits in a pixel, from its mask and the byte order.
    offsets = []
    for mask in masks:
        shift = {0xFF: 0, 0xFF00: 1, 0xFF0000: 2}[mask]
        offsets.append(shift if image.byte_order == 0 else step - 1 - shift)
    rgb = bytearray(width * height * 3)
    for row in range(height):
        line = pixels[row * stride:row * stride + width * step]
        base = row * width * 3
        for channel, offset in enumerate(offsets):
            rgb[base + channel:base + width * 3:3] = line[offset::step]
    return Image(width, height, rgb)


class Window:
    """A top-level window as the window manager lists it."""

    def __init__(self, wid, title, pid, x, y, width, height, viewable, transient_for, states):
        self.id, self.title, self.pid = wid, title, pid
        self.x, self.y, self.width, self.height = x, y, width, height
        self.viewable, self.transient_for, self.states = viewable, transient_for, states

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def __repr__(self):
        return (f"<window 0x{self.id:x} {self.title!r} {self.width}x{self.height}+{self.x}+"
                f"{self.y}{'' if self.viewable else ' unmapped'}>")


class Process:
    def __init__(self, popen, log_path):
        self.popen, self.log_path = popen, log_path

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        return self.popen.wait(timeout=timeout)

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()


class Desktop:
    def __init__(self, name, out_dir, width=1400, height=900):
        self.name, self.width, self.height = name, width, height
        self.out_dir = os.path.join(out_dir, name)
        self.display = None
        self.root = None
        self.screenshots = []
        self._servers = []
        self._processes = []

    # --- life ---------------------------------------------------------------------------

    def __enter__(self):
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            raise Skip(f"no X desktop: {', '.join(missing)} not installed "
                       "(scripts/install-deps.sh installs them)")
        shutil.rmtree(self.out_dir, ignore_errors=True)
        os.makedirs(self.out_dir)
        self.root = tempfile.mkdtemp(prefix=f"desktop-{self.name}-")
        for folder in ("home", "config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(self.root, folder), mode=0o700)
        try:
            self._start_x()
            self._start_window_manager()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self._processes + self._servers):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self._processes + self._servers):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if self.root is not None and not os.environ.get("DESKTOP_KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)
        return False

    def _start_x(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.out_dir, "xvfb.log"), "wb")
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{self.width}x{self.height}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True)
        os.close(write_end)
        self._servers.append(server)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(0.0, remaining))
            if not ready:
                break
            part = os.read(read_end, 16)
            if not part:
                break
            number += part
        os.close(read_end)
        if not number.strip().isdigit():
            server.terminate()
            server.wait()
            with open(os.path.join(self.out_dir, "xvfb.log"), errors="replace") as f:
                reason = f.read().strip().splitlines()[-3:]
            raise Skip("no X desktop: Xvfb could not start: " + " / ".join(reason))
        self.display = ":" + number.decode().strip()

    def _start_window_manager(self):
        self._servers.append(subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.env(),
            stdout=open(os.path.join(self.out_dir, "openbox.log"), "wb"),
            stderr=subprocess.STDOUT, start_new_session=True))
        wait_until(lambda: "window id" in self._xprop_root("_NET_SUPPORTING_WM_CHECK"), 20,
                   "the window manager")

    def env(self, extra=None):
        """The environment of a program on this desktop."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER",
                            "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY")}
        env.update(DISPLAY=self.display, HOME=os.path.join(self.root, "home"),
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   XDG_DATA_HOME=os.path.join(self.root, "data"),
                   XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"))
        env.update(extra or {})
        return env

    def path(self, *parts):
        """A path inside this desktop's private folders ("home", "config", ...)."""
        return os.path.join(self.root, *parts)

    def start(self, argv, name=None, extra_env=None, cwd=None):
        """Starts a program on the desktop; its output goes to <out_dir>/<name>.log. It is
        ended, if still running, when the desktop goes."""
        name = name or os.path.basename(argv[0])
        log_path = os.path.join(self.out_dir, f"{name}.log")
        popen = subprocess.Popen(argv, env=self.env(extra_env), cwd=cwd,
                                 stdout=open(log_path, "ab"), stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL)
        self._processes.append(popen)
        return Process(popen, log_path)

    # --- looking --------------------------------------------------------------------------

    def _run(self, argv, check=True):
        done = subprocess.run(argv, env=self.env(), capture_output=True, text=True,
                              timeout=30)
        if check and done.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)}: {done.stderr.strip()}")
        return done.stdout

    def _xprop_root(self, prop):
        return self._run(["xprop", "-root", prop], check=False)

    @staticmethod
    def _ids(text):
        return [int(part.strip().rstrip(","), 16) for part in text.split("#", 1)[-1].split()
                if part.strip().rstrip(",").startswith("0x")]

    def stacking(self):
        """The managed windows, bottom first, as the window manager stacks them."""
        ids = self._ids(self._xprop_root("_NET_CLIENT_LIST_STACKING"))
        windows = []
        for wid in ids:
            window = self.window(wid)
            if window is not None:
                windows.append(window)
        return windows

    def window(self, wid):
        props = self._run(["xprop", "-id", str(wid), "_NET_WM_NAME", "_NET_WM_PID",
                           "WM_TRANSIENT_FOR", "_NET_WM_STATE"], check=False)
        info = self._run(["xwininfo", "-id", str(wid)], check=False)
        if not info:
            return None  # gone meanwhile
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        title, pid, transient, states = "", 0, 0, []
        for line in props.splitlines():
            if "not found" in line or "no such atom" in line:
                continue
            key, _, value = line.partition("=") if "=" in line else line.partition(":")
            key, value = key.strip(), value.strip()
            if key.startswith("_NET_WM_NAME"):
                title = value.strip('"')
            elif key.startswith("_NET_WM_PID"):
                pid = int(value)
            elif key.startswith("WM_TRANSIENT_FOR"):
                transient = int(value.split()[-1], 16) if value.split() else 0
            elif key.startswith("_NET_WM_STATE"):
                states = [s.strip() for s in value.split(",") if s.strip()]
        return Window(wid, title, pid, int(values.get("Absolute upper-left X", 0)),
                      int(values.get("Absolute upper-left Y", 0)), int(values.get("Width", 0)),
                      int(values.get("Height", 0)), values.get("Map State") == "IsViewable",
                      transient, states)

    def windows(self, pid=None):
        """The shown (mapped) windows, bottom first; of process `pid` only, when given."""
        return [w for w in self.stacking() if w.viewable and (pid is None or w.pid == pid)]

    def active(self):
        """The window the window manager has made active, or None."""
        ids = self._ids(self._xprop_root("_NET_ACTIVE_WINDOW"))
        return ids[0] if ids and ids[0] != 0 else None

    def wait_window(self, predicate, what, timeout=30, pid=None):
        """The first shown window that `predicate` accepts, once there is one."""
        return wait_until(lambda: next((w for w in self.windows(pid) if predicate(w)), None),
                          timeout, what)

    def wait_gone(self, predicate, what, timeout=30, pid=None):
        wait_until(lambda: not any(predicate(w) for w in self.windows(pid)), timeout,
                   f"{what} to go")

    def property(self, wid, name):
        """The values of a window property as xprop lists them (atoms by name, numbers as
        text), or [] when the window does not have it."""
        text = self._run(["xprop", "-id", str(wid), name], check=False)
        if "=" not in text:
            return []
        return [part.strip() for part in text.split("=", 1)[1].split(",") if part.strip()]

    def has_icon(self, wid, timeout=5):
        """Whether the window gives the window manager an icon (_NET_WM_ICON); the viewer sets
        it just after its first window is painted."""
        try:
            wait_until(lambda: "_NET_WM_ICON(CARDINAL)" in self._run(
                ["xprop", "-id", str(wid), "_NET_WM_ICON"], check=False), timeout, "an icon")
            return True
        except Timeout:
            return False

    def top(self, pid=None):
        shown = self.windows(pid)
        return shown[-1] if shown else None

    def grab(self):
        """The whole screen now, as an Image."""
        return read_screen(self.display)

    def screenshot(self, name):
        """Saves the screen as <out_dir>/NN_<name>.png and returns it as an Image."""
        image = self.grab()
        path = os.path.join(self.out_dir, f"{len(self.screenshots) + 1:02d}_{name}.png")
        image.save_png(path)
        self.screenshots.append(path)
        return image

    # --- input (XTest) --------------------------------------------------------------------

    def xdotool(self, *args):
        return self._run(["xdotool", *[str(a) for a in args]])

    def move(self, x, y):
        self.xdotool("mousemove", "--sync", x, y)

    def click(self, x, y, button=1):
        self.move(x, y)
        self.xdotool("click", button)

    def double_click(self, x, y):
        self.move(x, y)
        self.xdotool("click", "--repeat", 2, "--delay", 80, 1)

    def drag(self, x0, y0, x1, y1, steps=8):
        self.move(x0, y0)
        self.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            self.move(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        self.xdotool("mouseup", 1)

    def key(self, *keys):
        """Key presses by X key names ("Return", "Tab", "ctrl+a") to the focused window."""
        self.xdotool("key", "--delay", 30, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 30, text)


def run_case(case):
    """Runs one test case as the test programs do: 0 passed, 1 failed, 77 skipped (with the
    reason on the output)."""
    import unittest
    result = unittest.TextTestRunner(verbosity=2).run(case)
    for _, error in result.errors:
        if "desktop.Skip" in error:
            print("SKIPPED: " + error.strip().splitlines()[-1].split(": ", 1)[-1])
            return 77
    return 0 if result.wasSuccessful() else 1
