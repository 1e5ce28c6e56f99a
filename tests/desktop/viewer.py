"""The built viewer on a Desktop: where its files are, the windows of its skin by their
titles, and the controls of those windows by their skin names.

Control positions come from the skin's own descriptions (the default skin's are
skins/default/descriptions), so a test clicks where the user sees the control and follows the
skin when it changes.
"""
import os
import subprocess
import xml.etree.ElementTree as ElementTree

from skins import DEFAULT_DESCRIPTIONS

SETTINGS_KEY = "Software\\Tark\\TARK810 Viewer"

# The folder of the descriptions of the skin the viewer runs with.
DESCRIPTIONS = DEFAULT_DESCRIPTIONS
# The skin's "title" of each window, which the window manager shows as its name.
TITLES = {}


def use_descriptions(folder):
    """Controls and titles from then on come from the descriptions in `folder`."""
    global DESCRIPTIONS
    DESCRIPTIONS = folder
    TITLES.clear()


def description(name):
    """(root element, {control name: element}) of a description of the skin."""
    root = ElementTree.parse(os.path.join(DESCRIPTIONS, name + ".xml")).getroot()
    controls = {}

    def walk(element):
        for child in element:
            if child.tag == "control" and child.get("name"):
                controls.setdefault(child.get("name"), child)
            walk(child)

    walk(root)
    return root, controls


def title(name):
    if name not in TITLES:
        root, _ = description(name)
        text = root.find("text[@name='title']")
        TITLES[name] = text.text if text is not None else ""
    return TITLES[name]


def has_control(window_description, control):
    return control in description(window_description)[1]


def control_rect(window_description, control):
    """(x, y, width, height) of a top-level control of a description, in window coordinates
    (the skins place their top-level items by their left and top edges)."""
    _, controls = description(window_description)
    element = controls[control]
    return tuple(int(element.get(k, "0")) for k in ("x", "y", "width", "height"))


class Viewer:
    """Runs build/bin/tark810 on a desktop and finds its windows."""

    def __init__(self, desktop, bin_dir, extra_env=None):
        self.desktop, self.bin_dir = desktop, bin_dir
        self.extra_env = extra_env or {}
        self.process = None

    def use_skin(self, skin):
        """The viewer starts with `skin` (a skins.Skin), and its controls are found where that
        skin puts them."""
        if skin.setting is not None:
            self.set_setting("Skin", skin.setting)
        use_descriptions(skin.descriptions)

    def tool(self, *args):
        """Runs tark810-tool with the desktop's settings folder; returns its output."""
        done = subprocess.run([os.path.join(self.bin_dir, "tark810-tool"), *args],
                              env=self.desktop.env(), capture_output=True, text=True,
                              timeout=120)
        if done.returncode != 0:
            raise RuntimeError(f"tark810-tool {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def set_setting(self, name, value):
        self.tool("settings", "set", SETTINGS_KEY, name, value)

    def start(self):
        self.process = self.desktop.start([os.path.join(self.bin_dir, "tark810")], "viewer",
                                          self.extra_env)
        return self.process

    def windows(self):
        return self.desktop.windows(self.process.pid)

    def wait_window(self, name, timeout=60):
        """The shown window of the description `name` ("set", "auth", "viewer", "map", ...)."""
        wanted = title(name)
        return self.desktop.wait_window(lambda w: w.title.startswith(wanted),
                                        f"the {name} window ({wanted!r})", timeout,
                                        self.process.pid)

    def find_window(self, name):
        wanted = title(name)
        return next((w for w in self.windows() if w.title.startswith(wanted)), None)

    def control_centre(self, window, name, control):
        x, y, width, height = control_rect(name, control)
        return window.x + x + width // 2, window.y + y + height // 2

    def click(self, window, name, control):
        """Clicks the middle of the control as the user would."""
        self.desktop.click(*self.control_centre(window, name, control))

    def wait_exit(self, timeout=30):
        return self.process.wait(timeout)
