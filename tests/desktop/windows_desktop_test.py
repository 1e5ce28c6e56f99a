#!/usr/bin/env python3
"""The viewer's settings window and archive search window on a real X desktop (Xvfb with
openbox), driven by real input: Ctrl+Comma opens the settings, the speed unit chosen in its list
goes to the gauge at once and into the settings file; Ctrl+F opens the search, a place of the
demo card finds its recording in an archive imported from the card, and a double-click plays it
in the main window from where it passes the place.

usage: windows_desktop_test.py BIN_DIR OUT_DIR DEMO_CARD TEST_NAME
Screenshots stay in OUT_DIR/<test>/. Exits 77 (skipped, with the reason) when no X desktop can
be started here.
"""
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skins  # noqa: E402
from desktop import Desktop, Skip, run_case, wait_until  # noqa: E402
from viewer import SETTINGS_KEY, Viewer, control_rect, description  # noqa: E402

BIN, OUT, CARD = ((os.path.abspath(a) for a in sys.argv[1:4]) if len(sys.argv) > 3
                  else ("", "", ""))
PASSWORD = "road42"
# Map tiles reach no outside host (see viewer_desktop_test.py).
OFFLINE_WEB = {"QTWEBENGINE_CHROMIUM_FLAGS": "--proxy-server=http://127.0.0.1:9"}


def white(pixel):
    """The slider's thumb: near white, without a tint."""
    return min(pixel) >= 220 and max(pixel) - min(pixel) <= 16


class WindowsDesktopTest(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(self._testMethodName, OUT).__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.addCleanup(self.desk.screenshot, "at_the_end")
        self.viewer = Viewer(self.desk, BIN, extra_env=OFFLINE_WEB)
        self.viewer.use_skin(skins.make("default", BIN, self.desk.path("skin")))
        digest = json.loads(self.viewer.tool("digest", PASSWORD))["digest"]
        self.viewer.set_setting("Signature", digest)

    def start_and_sign_in(self):
        self.viewer.start()
        self.viewer.wait_window("auth")
        self.desk.type(PASSWORD)
        self.desk.key("Return")
        return self.viewer.wait_window("viewer")

    def area(self, window, name, control):
        x, y, width, height = control_rect(name, control)
        return self.desk.grab().crop(window.x + x, window.y + y, width, height)

    def playing(self, main):
        """Waits for a picture in the viewer's player."""
        wait_until(lambda: (lambda i: i if len(i.colours()) > 16 else None)(
            self.area(main, "viewer", "vrkplayer")), 30, "a picture in the viewer")

    def open_demo_card(self, main):
        self.viewer.click(main, "viewer", "open")
        folder = self.viewer.wait_window("open")
        browser = self.desk.wait_window(lambda w: w.title == "Select video folder...",
                                        "the folder browser", pid=self.viewer.process.pid)
        for _ in range(10):
            self.desk.key("Return")
            try:
                self.desk.wait_gone(lambda w: w.id == browser.id, "the folder browser", 2)
                break
            except AssertionError:
                continue
        self.viewer.click(folder, "open", "play")
        self.desk.wait_gone(lambda w: w.id == folder.id, "the folder window")

    def choose(self, window, name, control, letter):
        """Picks the entry of a drop-down list that starts with `letter`: the list opens on a
        click, the letter goes to its entry, Enter takes it."""
        # Its height holds the open list too: the box itself is at the top.
        x, y, width, _ = control_rect(name, control)
        self.desk.click(window.x + x + width // 2, window.y + y + 12)
        time.sleep(0.5)
        self.desk.type(letter)
        self.desk.key("Return")

    def type_into(self, window, name, control, text):
        self.viewer.click(window, name, control)
        self.desk.key("ctrl+a")
        self.desk.type(text)

    def setting(self, section, name):
        got = json.loads(self.viewer.tool("settings", "get", SETTINGS_KEY + "\\" + section, name))
        return got.get("value")

    def test_settings_window_applies_the_speed_unit_at_once(self):
        self.viewer.set_setting("LastOpen", CARD)
        main = self.start_and_sign_in()
        self.open_demo_card(main)
        self.playing(main)
        # The gauge's unit is the right-hand cell, beside its three digits.
        speed = description("viewer")[1]["speed"]
        unit_width = int(speed.find("unit").get("width"))
        gauge_unit = lambda: (lambda g: g.crop(g.width - unit_width, 0, unit_width, g.height))(
            self.area(main, "viewer", "speed"))  # noqa: E731
        before = gauge_unit()
        self.desk.screenshot("playing_in_kmh")

        self.desk.key("ctrl+comma")
        prefs = self.viewer.wait_window("prefs")
        wait_until(lambda: self.desk.active() == prefs.id, 10, "the settings window active")
        self.desk.screenshot("settings_window")
        self.choose(prefs, "prefs", "speed_unit", "m")
        self.viewer.click(prefs, "prefs", "save")
        wait_until(lambda: gauge_unit().rgb != before.rgb, 10, "the gauge to show mph")
        self.desk.screenshot("saved_mph")
        self.assertEqual(self.setting("Config", "SpeedUnit"), 1)
        # The window stays, beside the viewer playing on.
        self.assertIsNotNone(self.viewer.find_window("prefs"))

        # A value out of its range: nothing stored.
        self.type_into(prefs, "prefs", "gap", "0")
        self.viewer.click(prefs, "prefs", "save")
        status = lambda: self.area(prefs, "prefs", "status")  # noqa: E731
        wait_until(lambda: len(status().colours()) > 4, 10, "the status to name the range")
        self.desk.screenshot("gap_refused")
        self.assertEqual(self.setting("Trips", "GapSeconds"), 10)

    def test_search_window_finds_a_place_and_plays_it(self):
        archive = self.desk.path("home", "archive")
        self.viewer.tool("import", CARD, "--archive", archive)
        self.viewer.tool("settings", "set", SETTINGS_KEY + "\\Archive", "Folder", archive)
        listed = json.loads(self.viewer.tool("archive", "list", "--archive", archive))
        fronts = [r for r in listed["recordings"]
                  if r["channel"] == "front" and r["kind"] == "normal" and len(r["track"]) > 1]
        self.assertTrue(fronts, "the demo card's recordings carry tracks")
        # Halfway along the first stretch of a recording's track, so that it plays from well
        # past its start and before its end.
        target = fronts[0]
        (lat1, lon1, t1), (lat2, lon2, t2) = target["track"][:2]
        latitude, longitude, offset_ms = (lat1 + lat2) / 2, (lon1 + lon2) / 2, (t1 + t2) / 2
        length_ms = target["length_ms"]

        main = self.start_and_sign_in()
        self.desk.key("ctrl+f")
        search = self.viewer.wait_window("search")
        wait_until(lambda: self.desk.active() == search.id, 10, "the search window active")
        self.choose(search, "search", "place", "n")
        self.type_into(search, "search", "latitude", "%.6f" % latitude)
        self.type_into(search, "search", "longitude", "%.6f" % longitude)
        self.type_into(search, "search", "radius", "20")
        results = lambda: self.area(search, "search", "results")  # noqa: E731
        empty = results()
        self.viewer.click(search, "search", "find")
        wait_until(lambda: results().rgb != empty.rgb, 20, "the results")
        self.desk.screenshot("search_results")

        # The first row, under the list's header.
        x, y, width, _ = control_rect("search", "results")
        self.desk.double_click(search.x + x + width // 3, search.y + y + 34)
        self.desk.screenshot("result_double_clicked")
        # The search window goes out of the way, for a look at the slider under it.
        self.viewer.click(search, "search", "close")
        self.desk.wait_gone(lambda w: w.id == search.id, "the search window")
        self.playing(main)
        self.desk.screenshot("result_playing")
        # It plays from the pass, not from its start: the slider's thumb stands past the
        # recording's first quarter.
        slider = self.area(main, "viewer", "play_slider")
        thumb = [x for y in range(slider.height) for x in range(slider.width)
                 if white(slider.pixel(x, y))]
        self.assertTrue(thumb, "the position slider shows its thumb")
        share = sum(thumb) / len(thumb) / slider.width
        self.assertGreater(share, 0.6 * offset_ms / length_ms,
                           f"the thumb at {share:.2f} of the slider, the pass at "
                           f"{offset_ms / length_ms:.2f}")


def main():
    name = sys.argv[4] if len(sys.argv) > 4 else None
    if not name or not hasattr(WindowsDesktopTest, name):
        print(__doc__)
        return 2
    return run_case(WindowsDesktopTest(name))


if __name__ == "__main__":
    sys.exit(main())
