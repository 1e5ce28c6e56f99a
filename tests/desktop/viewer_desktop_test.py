#!/usr/bin/env python3
"""The built viewer on a real X desktop (Xvfb with openbox), driven by real input: what only a
window manager shows - which window is on top, which one has the keyboard, where a box opens,
what the screen shows.

usage: viewer_desktop_test.py BIN_DIR OUT_DIR DEMO_CARD TEST_NAME [SKIN]
SKIN is one of skins.EDITS ("default" unless given; "no_trips": the main window without its
trip elements). Each test starts its own desktop; its screenshots stay in OUT_DIR/<test>/ (with
another skin OUT_DIR/<test>-<skin>/) for a look.
Exits 77 (skipped, with the reason) when no X desktop can be started here.
"""
import json
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skins  # noqa: E402
from desktop import Desktop, Skip, run_case, wait_until  # noqa: E402
from viewer import Viewer, control_rect, has_control, title  # noqa: E402

BIN, OUT, CARD = ((os.path.abspath(a) for a in sys.argv[1:4]) if len(sys.argv) > 3
                  else ("", "", ""))
SKIN = sys.argv[5] if len(sys.argv) > 5 else "default"
PASSWORD = "road42"

# The map page's empty background (no tiles here), its track line and its position dot.
MAP_GROUND = (232, 228, 220)
TRACK_BLUE = (64, 120, 223)
POSITION_RED = (229, 50, 45)
ATTRIBUTION = 22  # height of the map page's attribution line

# The viewer's web engine sends every request to a closed port of this machine, so map tiles
# reach no outside host (the engine splits its flags at spaces: the flag has none).
OFFLINE_WEB = {"QTWEBENGINE_CHROMIUM_FLAGS": "--proxy-server=http://127.0.0.1:9"}


def near(pixel, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def bounds(image, colour, tolerance=40):
    """(left, top, right, bottom) of the pixels of `colour`, or None without any."""
    xs, ys = [], []
    for y in range(0, image.height, 2):
        for x in range(0, image.width, 2):
            if near(image.pixel(x, y), colour, tolerance):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def extent(image, colour):
    """(width, height) of the box around the pixels of `colour`; (0, 0) without any."""
    box = bounds(image, colour)
    return (box[2] - box[0], box[3] - box[1]) if box else (0, 0)


def fitted(image, colour, share=0.4, margin=6):
    """Whether the image shows the map page with the line of `colour` wholly inside it, off its
    edges, filling at least `share` of its width or height."""
    box = bounds(image, colour)
    if box is None or image.share_near(MAP_GROUND, 8) < 0.5:
        return False
    inside = (box[0] >= margin and box[1] >= margin and box[2] <= image.width - margin and
              box[3] <= image.height - margin)
    return inside and max((box[2] - box[0]) / image.width,
                          (box[3] - box[1]) / image.height) >= share


def centre_of(image, colour, tolerance=30):
    xs, ys = [], []
    for y in range(image.height):
        for x in range(image.width):
            if near(image.pixel(x, y), colour, tolerance):
                xs.append(x)
                ys.append(y)
    return (sum(xs) // len(xs), sum(ys) // len(ys)) if xs else None


def xs_where(image, wanted, rows):
    """The x of every pixel that `wanted` accepts, in the given rows."""
    return [x for y in rows for x in range(image.width) if wanted(image.pixel(x, y))]


def mean(values):
    return sum(values) / len(values) if values else None


def white(pixel):
    """The timeline's cursor and the slider's thumb: near white, without a tint."""
    return min(pixel) >= 220 and max(pixel) - min(pixel) <= 16


def lit_blue(pixel):
    """A normal recording of the playing trip on the timeline (the other trips are darker)."""
    return pixel[2] >= 200 and pixel[0] < 110 and pixel[1] > 110


def event_yellow(pixel):
    return pixel[0] > 190 and pixel[1] > 150 and pixel[2] < 130


def braking_red(pixel):
    return pixel[0] > 230 and pixel[1] < 110 and pixel[2] < 110


def playing_orange(pixel):
    """The list's text of the playing recording."""
    return pixel[0] > 230 and 150 < pixel[1] < 210 and pixel[2] < 120


UNREADABLE_RED = (255, 128, 128)  # the mark of a recording that cannot be played
MARK_CENTRE = (29, 34, 41)  # the dark outline of a moment's mark on the map
EXACT_POSITION_RED = 12  # the position dot alone: a braking mark is a lighter red


def moment_marks(image):
    """Where a map shows moments, or None. Only the marks' own colour: the zoom buttons'
    glyphs are a neutral dark grey near it."""
    return bounds(image, MARK_CENTRE, 6)


class ViewerDesktopTest(unittest.TestCase):
    def setUp(self):
        name = self._testMethodName + ("" if SKIN == "default" else "-" + SKIN)
        self.desk = Desktop(name, OUT).__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        # The screen as the test left it, passed or failed, for a look.
        self.addCleanup(self.desk.screenshot, "at_the_end")
        self.viewer = Viewer(self.desk, BIN, extra_env=OFFLINE_WEB)
        self.skin = skins.make(SKIN, BIN, self.desk.path("skin"))
        self.viewer.use_skin(self.skin)

    # --- steps ------------------------------------------------------------------------------

    def box(self, owner_centre, what, owner=None):
        """The message box that opens now: shown once titled, centred on `owner_centre`, a
        dialog of its owner (of `owner` when given)."""
        # The skin's windows are all taller than a box of a line or two.
        box = self.desk.wait_window(lambda w: w.height < 200, what, pid=self.viewer.process.pid)
        self.assertNotIn(" — ", box.title, "a box is titled once")
        x, y = box.centre
        self.assertLess(abs(x - owner_centre[0]) + abs(y - owner_centre[1]), 40,
                        f"{what} {box} is centred on {owner_centre}")
        self.assert_dialog(box, what, owner)
        return box

    def assert_dialog(self, window, what, owner=None):
        """A dialog of its owner: transient for it, typed a dialog first, asking for neither
        minimising nor maximising (Motif hints: functions 8 and 16, decorations 32 and 64, or
        "all" in bit 0) and not offered maximising; its title fits beside the title bar's
        buttons (a box as wide as the title bar needs for its caption in a bold font)."""
        self.assertNotEqual(window.transient_for, 0, f"{what} is transient for its owner")
        if owner is not None:
            self.assertEqual(window.transient_for, owner.id, f"{what} belongs to {owner}")
        types = self.desk.property(window.id, "_NET_WM_WINDOW_TYPE")
        self.assertEqual(types[:1], ["_NET_WM_WINDOW_TYPE_DIALOG"], f"{what}: {types}")
        hints = [int(v, 16) for v in self.desk.property(window.id, "_MOTIF_WM_HINTS")]
        self.assertGreaterEqual(len(hints), 3, f"{what} gives Motif hints")
        flags, functions, decorations = hints[:3]
        self.assertTrue(flags & 1 and not functions & (1 | 8 | 16), f"{what}: {hints}")
        self.assertTrue(flags & 2 and not decorations & (1 | 32 | 64), f"{what}: {hints}")
        actions = self.desk.property(window.id, "_NET_WM_ALLOWED_ACTIONS")
        self.assertFalse([a for a in actions if "MAXIMIZE" in a], f"{what}: {actions}")
        # Openbox's title bar: icon, label, and three buttons of about 20 pixels each.
        self.assertGreaterEqual(window.width, 8 * len(window.title) + 100,
                                f"{what} {window} has room for its caption")

    def start_and_sign_in(self, password=PASSWORD):
        """Starts the viewer with a stored password and enters it; the main window."""
        self.viewer.start()
        auth = self.viewer.wait_window("auth")
        self.desk.type(password)
        self.desk.key("Return")
        return self.viewer.wait_window("viewer")

    def store_password(self):
        digest = json.loads(self.viewer.tool("digest", PASSWORD))["digest"]
        self.viewer.set_setting("Signature", digest)

    def open_demo_card(self, main):
        self.viewer.click(main, "viewer", "open")
        folder = self.viewer.wait_window("open")
        browser = self.desk.wait_window(lambda w: w.title == "Select video folder...",
                                        "the folder browser", pid=self.viewer.process.pid)
        self.assert_on_top_with_keyboard(browser, "the folder browser")
        # It opens on the card (the folder last opened, as the demo set-up leaves it), and
        # Enter takes it. A window just mapped may not take keys yet: Enter again until it goes.
        self.desk.screenshot("folder_browser")
        for _ in range(10):
            self.desk.key("Return")
            try:
                self.desk.wait_gone(lambda w: w.id == browser.id, "the folder browser", 2)
                break
            except AssertionError:
                continue
        self.desk.wait_gone(lambda w: w.id == browser.id, "the folder browser")
        self.desk.screenshot("folder_window_scanned")
        self.viewer.click(folder, "open", "play")
        self.desk.wait_gone(lambda w: w.id == folder.id, "the folder window")

    def assert_on_top_with_keyboard(self, window, what):
        shown = wait_until(lambda: (lambda t: t if t and t.id == window.id else None)(
            self.desk.top(self.viewer.process.pid)), 10, f"{what} on top")
        self.assertEqual(shown.id, window.id)
        wait_until(lambda: self.desk.active() == window.id, 10, f"{what} active")

    def area(self, window, description, control):
        x, y, width, height = control_rect(description, control)
        return self.desk.grab().crop(window.x + x, window.y + y, width, height)

    def park_pointer(self):
        """The pointer to a corner, off every control: no hover look and no tooltip covers
        what a test reads next."""
        self.desk.move(2, self.desk.height - 2)

    def map_position(self, window):
        """(the slider's place in the recording from 0 to 1, or -1; the position dot on the
        main window's map, or None), from one look."""
        screen = self.desk.grab()
        x, y, width, height = control_rect("viewer", "trace_map")
        dot = centre_of(screen.crop(window.x + x, window.y + y, width, height - ATTRIBUTION),
                        POSITION_RED, EXACT_POSITION_RED)
        x, y, width, height = control_rect("viewer", "play_slider")
        slider = screen.crop(window.x + x, window.y + y, width, height)
        thumb = mean(xs_where(slider, white, range(slider.height)))
        return (thumb / slider.width if thumb is not None else -1), dot

    def map_area(self, window, description):
        """The map of the window without the page's attribution line, whose links are blue."""
        x, y, width, height = control_rect(description, "trace_map")
        return self.desk.grab().crop(window.x + x, window.y + y, width, height - ATTRIBUTION)

    @property
    def skin_shows_trips(self):
        """Whether the skin has the trip elements (the default skin), so that its maps show the
        whole trip with its moments; without them they show the playing recording's track."""
        return has_control("viewer", "trip_timeline")

    # --- tests ------------------------------------------------------------------------------

    def test_first_start_then_restart_with_the_password(self):
        self.viewer.start()
        set_window = self.viewer.wait_window("set")
        self.assertEqual(set_window.title, title("set"), "the skin's title, once")
        self.assertTrue(self.desk.has_icon(set_window.id), "the password window has an icon")
        self.assert_on_top_with_keyboard(set_window, "the password setting window")
        self.desk.screenshot("set_password_window")

        # Enter with nothing typed: the rejection box, over the password window.
        self.desk.key("Return")
        self.box(set_window.centre, "the rejection box", owner=set_window)
        self.desk.screenshot("rejection_box")
        self.desk.key("Return")
        self.desk.wait_gone(lambda w: w.height < 200, "the rejection box")

        # Typed at once, no click: the first field has the keyboard, Tab the second, Enter
        # confirms.
        self.desk.type(PASSWORD)
        self.desk.key("Tab")
        self.desk.type(PASSWORD)
        self.desk.screenshot("set_password_typed")
        self.desk.key("Return")
        main = self.viewer.wait_window("viewer")
        self.assertEqual(main.title, title("viewer"))
        # The first standard type is the one a window manager takes (the frameless window's
        # vendor hint may come before it).
        types = [t for t in self.desk.property(main.id, "_NET_WM_WINDOW_TYPE")
                 if t.startswith("_NET_WM_WINDOW_TYPE_")]
        self.assertEqual(types[:1], ["_NET_WM_WINDOW_TYPE_NORMAL"], f"the main window: {types}")
        self.assertEqual(main.transient_for, 0, "the main window has no owner")
        self.assertTrue(self.desk.has_icon(main.id), "the main window has the icon")
        self.assert_on_top_with_keyboard(main, "the main window")
        self.desk.screenshot("main_window")
        # Escape does not close the main window, and closes the about window.
        self.desk.key("Escape")
        self.viewer.click(main, "viewer", "about")
        about = self.viewer.wait_window("about")
        self.assert_on_top_with_keyboard(about, "the about window")
        self.desk.key("Escape")
        self.desk.wait_gone(lambda w: w.id == about.id, "the about window on Escape")
        self.assertIsNotNone(self.viewer.find_window("viewer"), "the main window stays")
        self.viewer.click(main, "viewer", "close")
        self.assertEqual(self.viewer.wait_exit(30), 0)
        self.assertTrue(json.loads(self.viewer.tool(
            "settings", "get", "Software\\Tark\\TARK810 Viewer", "Signature"))["value"])

        # The restart asks for it; a wrong one gets the box in the middle of the screen (the
        # main window is not shown yet), Retry asks again, the right one opens the viewer.
        self.viewer.start()
        auth = self.viewer.wait_window("auth")
        self.assert_on_top_with_keyboard(auth, "the password window")
        self.desk.type("wrong")
        self.desk.key("Return")
        self.desk.wait_gone(lambda w: w.id == auth.id, "the password window")
        self.box((self.desk.width // 2, self.desk.height // 2), "the wrong password box")
        self.desk.screenshot("wrong_password_box")
        self.desk.key("Return")  # Retry
        auth = self.viewer.wait_window("auth")
        self.assert_on_top_with_keyboard(auth, "the password window again")

        # The change window opens over the password window, centred on it, with the keyboard;
        # its Cancel brings the password window back.
        self.viewer.click(auth, "auth", "change")
        change = self.viewer.wait_window("change")
        self.assert_on_top_with_keyboard(change, "the change window")
        self.assertLess(abs(change.centre[0] - auth.centre[0]) +
                        abs(change.centre[1] - auth.centre[1]), 40,
                        f"the change window {change} is centred on the password window {auth}")
        self.desk.screenshot("change_password_window")
        self.viewer.click(change, "change", "cancel")
        self.desk.wait_gone(lambda w: w.id == change.id, "the change window")
        self.assert_on_top_with_keyboard(auth, "the password window after the change window")

        # A change made with the keyboard alone: back in the password window, its field has the
        # keyboard, so the new password typed at once and Enter open the viewer, with no box.
        self.viewer.click(auth, "auth", "change")
        change = self.viewer.wait_window("change")
        self.assert_on_top_with_keyboard(change, "the change window again")
        fresh = PASSWORD + "x"
        self.desk.type(PASSWORD)
        self.desk.key("Tab")
        self.desk.type(fresh)
        self.desk.key("Tab")
        self.desk.type(fresh)
        self.desk.key("Return")
        self.desk.wait_gone(lambda w: w.id == change.id, "the change window after the change")
        self.assert_on_top_with_keyboard(auth, "the password window after a change")
        self.desk.type(fresh)
        self.desk.key("Return")
        main = self.viewer.wait_window("viewer")
        self.assertEqual([w for w in self.desk.windows(self.viewer.process.pid)
                          if w.height < 200], [], "no rejection box")
        self.desk.screenshot("signed_in_again")

    def test_play_the_demo_card_its_map_window_and_report(self):
        self.store_password()
        self.viewer.set_setting("LastOpen", CARD)
        main = self.start_and_sign_in()
        self.open_demo_card(main)

        # Playing: the picture changes under the running clock.
        video = lambda: self.area(main, "viewer", "vrkplayer")  # noqa: E731
        first = wait_until(lambda: (lambda i: i if len(i.colours()) > 16 else None)(video()), 30,
                           "a picture in the viewer")
        wait_until(lambda: video().rgb != first.rgb, 10, "the picture to move on")
        self.desk.screenshot("playing")

        # The map tab: its first view is fitted to the recording's track.
        self.viewer.click(main, "viewer", "list_map")
        small = lambda: self.map_area(main, "viewer")  # noqa: E731
        wait_until(lambda: fitted(small(), TRACK_BLUE), 30,
                   "the whole track to fill the map's view", interval=0.2)
        self.desk.screenshot("map_tab")
        if not self.skin_shows_trips:
            self.assertIsNone(moment_marks(small()), "no trip's moments on the map")
        # It stays in view while the position moves along it.
        time.sleep(1)
        self.assertTrue(fitted(small(), TRACK_BLUE), bounds(small(), TRACK_BLUE))

        # The map window opens above the main window with the keyboard, shows the track and
        # follows the player.
        self.viewer.click(main, "viewer", "map_zoom")
        map_window = self.viewer.wait_window("map")
        self.assert_on_top_with_keyboard(map_window, "the map window")
        big = lambda: self.map_area(map_window, "map")  # noqa: E731
        wait_until(lambda: fitted(big(), TRACK_BLUE), 30, "the whole track, fitted")
        dot = wait_until(lambda: centre_of(big(), POSITION_RED), 10, "the position")
        self.desk.screenshot("map_window")
        wait_until(lambda: (lambda d: d and abs(d[0] - dot[0]) + abs(d[1] - dot[1]) > 6)(
            centre_of(big(), POSITION_RED)), 15, "the position to follow the player")
        self.desk.screenshot("map_window_following")

        # It takes input: the user's zoom out is taken and kept while the player goes on.
        fit = extent(big(), TRACK_BLUE)
        map_x, map_y, _, _ = control_rect("map", "trace_map")
        zoom_out = (map_window.x + map_x + 25, map_window.y + map_y + 56)
        self.desk.click(*zoom_out)
        self.desk.click(*zoom_out)
        self.desk.screenshot("map_window_zoom_clicked")
        zoomed = wait_until(lambda: (lambda e: e if max(e) < max(fit) * 0.6 else None)(
            extent(big(), TRACK_BLUE)), 10, "the map to zoom out")
        time.sleep(1.5)  # position reports go on meanwhile; the view must not be fitted back
        self.assertLess(max(extent(big(), TRACK_BLUE)), max(fit) * 0.6,
                        f"the user's zoom ({zoomed}) stays")
        self.desk.screenshot("map_window_zoomed_out")

        # Its close button hides it and the main window shows its map tab again.
        self.viewer.click(map_window, "map", "close")
        self.desk.wait_gone(lambda w: w.id == map_window.id, "the map window")
        self.assertTrue(max(extent(self.map_area(main, "viewer"), TRACK_BLUE)) > 0)
        self.desk.screenshot("map_window_closed")

        # The report pauses and asks where to save it, in a window above the main window that
        # has the keyboard; cancelled, it leaves nothing.
        self.viewer.click(main, "viewer", "report")
        save = self.desk.wait_window(lambda w: w.width > 300 and w.id != main.id,
                                     "the report's save window", pid=self.viewer.process.pid)
        self.assert_on_top_with_keyboard(save, "the save window")
        self.desk.screenshot("report_save_window")
        self.desk.key("Escape")
        self.desk.wait_gone(lambda w: w.id == save.id, "the save window")
        self.assertEqual(self.desk.top(self.viewer.process.pid).id, main.id)
        self.assertFalse([n for n in os.listdir(self.desk.path("home")) if "report" in n])
        # A window over the paused viewer and gone again leaves the paused picture as it was
        # (the frames went to the screen around the window's own picture while playing).
        paused = video()
        self.assertGreater(len(paused.colours()), 16, "a picture in the paused viewer")
        self.viewer.click(main, "viewer", "map_zoom")
        map_window = self.viewer.wait_window("map")
        self.viewer.click(map_window, "map", "close")
        self.desk.wait_gone(lambda w: w.id == map_window.id, "the map window")
        time.sleep(0.3)
        self.assertTrue(video().rgb == paused.rgb, "the paused picture where the map window was")

    def test_export_beside_playback(self):
        self.store_password()
        self.viewer.set_setting("LastOpen", CARD)
        main = self.start_and_sign_in()
        self.open_demo_card(main)
        video = lambda: self.area(main, "viewer", "vrkplayer")  # noqa: E731
        wait_until(lambda: (lambda i: i if len(i.colours()) > 16 else None)(video()), 30,
                   "a picture in the viewer")

        # E on the main window: the export window, above it and with the keyboard, while the
        # main window keeps playing under it.
        self.desk.key("e")
        export = self.viewer.wait_window("export")
        self.assert_on_top_with_keyboard(export, "the export window")
        self.desk.screenshot("export_window")
        clip = self.desk.path("home", "clip.mp4")
        self.viewer.click(export, "export", "file")
        self.desk.key("ctrl+a")
        self.desk.type(clip)
        self.viewer.click(export, "export", "start")
        shown = video()
        wait_until(lambda: video().rgb != shown.rgb, 10, "playback to go on during the export")
        self.desk.screenshot("export_running")

        # The end shows in the window, without a box over the playing viewer: the clip, and
        # the button that opens its folder.
        folder_button = lambda: self.area(export, "export", "open_folder")  # noqa: E731
        hidden = folder_button()
        wait_until(lambda: os.path.exists(clip) and folder_button().rgb != hidden.rgb, 60,
                   "the clip and the open-folder button")
        self.desk.screenshot("export_done")
        self.assertEqual(len(self.viewer.windows()), 2, self.viewer.windows())
        probe = json.loads(self.viewer.tool("probe", clip))
        self.assertGreater(probe["duration"], 5000)
        self.assertGreater(probe["telemetryLines"], 0)
        self.assertFalse([n for n in os.listdir(self.desk.path("home")) if n.endswith(".part")])

        # A modal window of the viewer opened while the export window is up shows in full
        # above both, and the export window stays.
        self.viewer.click(main, "viewer", "about")
        about = self.viewer.wait_window("about")
        drawn = lambda: self.desk.grab().crop(about.x + 20, about.y + 60, 200, 100)  # noqa: E731
        wait_until(lambda: drawn().share_near((0, 0, 0), 8) < 0.5, 10, "the about window drawn")
        self.assertEqual(self.desk.top(self.viewer.process.pid).id, about.id)
        self.assertIn(export.id, [w.id for w in self.viewer.windows()])
        self.desk.screenshot("about_over_the_export")
        self.viewer.click(about, "about", "close")
        self.desk.wait_gone(lambda w: w.id == about.id, "the about window")

    def test_maps_follow_into_the_next_recording(self):
        self.store_password()
        self.viewer.set_setting("LastOpen", CARD)
        main = self.start_and_sign_in()
        self.open_demo_card(main)
        self.park_pointer()
        look = lambda: TripScreen(self, main, 1)  # noqa: E731
        wait_until(lambda: look().playing_row == 0, 30, "the first recording playing")

        # The map tab while the first recording plays: the trip's whole track with its moments,
        # or, in a skin without the trip elements, the recording's own track alone.
        self.viewer.click(main, "viewer", "list_map")
        self.park_pointer()
        small = lambda: self.map_area(main, "viewer")  # noqa: E731
        shown = lambda: fitted(small(), TRACK_BLUE) and (  # noqa: E731
            bool(moment_marks(small())) == self.skin_shows_trips)
        wait_until(shown, 30, "the first recording's map", interval=0.2)
        time.sleep(1.0)  # whatever the trip's read puts on the map is there by now
        self.assertTrue(shown(), "the map stays as it was")
        started = self.map_position(main)
        self.assertLess(started[0], 0.5, "early in the first recording")
        self.assertIsNotNone(started[1], "the position on the map")
        self.desk.screenshot("map_of_the_first_recording")

        # Ten seconds on, near its end: the second recording follows by itself. On the trip's
        # track the position goes on from where the first recording left it; on a recording's
        # own track it starts again at the track's start, where the first one started.
        self.desk.key("shift+Right")
        wait_until(lambda: self.map_position(main)[0] > 0.5, 10,
                   "the first recording near its end")
        ended = None
        deadline = time.monotonic() + 20
        while True:
            slider, dot = self.map_position(main)
            if 0 <= slider < 0.3:
                break
            ended = dot if slider > 0.5 and dot else ended
            self.assertLess(time.monotonic(), deadline, "the second recording to follow")
        self.assertIsNotNone(ended, "the position at the first recording's end")

        def nearer_start():
            dot = self.map_position(main)[1]
            distance = lambda a: abs(a[0] - dot[0]) + abs(a[1] - dot[1])  # noqa: E731
            return dot is not None and distance(started[1]) < distance(ended)

        if self.skin_shows_trips:
            time.sleep(1.5)  # time for a change that must not come
            self.assertFalse(nearer_start(), "the position goes on along the trip's track")
        else:
            wait_until(nearer_start, 10, "the position at the second recording's track's start")
        self.assertTrue(shown(), "the track fitted, the moments shown with the trip elements only")
        self.desk.screenshot("map_of_the_second_recording")

        # The map window shows the same as the small map, with the position on it.
        self.viewer.click(main, "viewer", "map_zoom")
        map_window = self.viewer.wait_window("map")
        self.park_pointer()
        big = lambda: self.map_area(map_window, "map")  # noqa: E731
        wait_until(lambda: fitted(big(), TRACK_BLUE), 30, "the track on the map window")
        wait_until(lambda: centre_of(big(), POSITION_RED), 10, "the position")
        self.assertEqual(bool(moment_marks(big())), self.skin_shows_trips,
                         "the trip's moments on the map window with the trip elements only")
        self.desk.screenshot("map_window_on_the_second_recording")
        self.viewer.click(map_window, "map", "close")
        self.desk.wait_gone(lambda w: w.id == map_window.id, "the map window")

        # The list again: its second row plays; nothing asked anything meanwhile.
        self.viewer.click(main, "viewer", "list_file")
        self.park_pointer()
        wait_until(lambda: look().playing_row == 1, 10, "the second row playing")
        self.assertEqual([w for w in self.viewer.windows() if w.height < 200], [], "no box")
        self.assertTrue(self.viewer.process.running())
        self.desk.screenshot("list_on_the_second_recording")

    def test_trip_timeline_and_trip_window(self):
        # The commute: its recordings one after the other, its moments, from the tool.
        commute = json.loads(self.viewer.tool("trips", CARD))["trips"][0]
        starts = [r["offset_ms"] / 1000 for r in commute["recordings"]]
        length = starts[-1] + commute["recordings"][-1]["duration_ms"] / 1000
        braking = next(m for m in commute["moments"] if m["kind"] == "harsh_braking")
        self.assertEqual([r["kind"] for r in commute["recordings"]][-1], "E")
        self.store_password()
        self.viewer.set_setting("LastOpen", CARD)
        main = self.start_and_sign_in()
        self.open_demo_card(main)
        self.park_pointer()
        look = lambda: TripScreen(self, main, length)  # noqa: E731

        # The list grouped by trip plays the first recording; once the trip is read, the
        # timeline has its braking marked over the event recording.
        wait_until(lambda: look().read, 30, "the commute read, its braking on the timeline")
        self.assertEqual(look().playing_row, 0)
        self.desk.screenshot("list_by_trip_and_timeline")

        # A click on the timeline 3.5 s before the third recording's end goes there.
        into_third = starts[3] - 3.5
        x, y = look().timeline_point(into_third)
        self.desk.click(x, y)
        self.park_pointer()
        at = wait_until(lambda: (lambda s: s if s.playing_row == 2 and s.slider > 0.7 else None)(
            look()), 10, "the third recording playing near its end")
        self.assertLess(abs(at.cursor - at.x_of(into_third)), 4, "the cursor where clicked")
        self.desk.screenshot("timeline_clicked_into_the_third_recording")

        # It plays on into the fourth by itself, and the cursor goes on over the boundary.
        self.assertLess(at.cursor, at.x_of(starts[3]) - 4)
        wait_until(lambda: (lambda s: s.playing_row == 3 and s.slider < 0.4 and
                            s.cursor > s.x_of(starts[3] + 1))(look()), 20,
                   "the fourth recording to follow on its own")
        self.desk.screenshot("played_on_into_the_fourth")

        # The next-moment key: the event recording's start.
        self.desk.key("ctrl+Right")
        wait_until(lambda: (lambda s: s.playing_row == 5 and abs(s.cursor - s.x_of(starts[5])) < 4)(
            look()), 10, "the event recording, from the moment key")
        self.desk.key("space")  # paused, for the positions to stay

        # The map tab: the whole commute, fitted, its moments as rings.
        self.viewer.click(main, "viewer", "list_map")
        self.park_pointer()
        small = lambda: self.map_area(main, "viewer")  # noqa: E731
        wait_until(lambda: fitted(small(), TRACK_BLUE) and moment_marks(small()), 30,
                   "the whole trip's track with its moments on the map", interval=0.2)
        self.desk.screenshot("whole_trip_map")

        # The trip window opens above the main window with the keyboard, over the list: the
        # picture and the timeline stay in view.
        self.viewer.click(main, "viewer", "trip_summary")
        trip = self.viewer.wait_window("trip")
        self.assert_on_top_with_keyboard(trip, "the trip window")
        self.park_pointer()
        video_x, _, video_width, _ = control_rect("viewer", "vrkplayer")
        _, timeline_y, _, _ = control_rect("viewer", "trip_timeline")
        self.assertGreaterEqual(trip.x, main.x + video_x + video_width, "the picture stays")
        self.assertLessEqual(trip.y + trip.height, main.y + timeline_y, "the timeline stays")
        moments = lambda: self.area(trip, "trip", "moment_list")  # noqa: E731
        header = wait_until(lambda: (lambda i: [y for y in range(i.height)
                                                if near(i.pixel(40, y), (76, 85, 118), 12)])(
            moments()), 10, "the moment list's header")
        self.desk.screenshot("trip_window")
        # A double-click on the second moment, the braking, takes the paused player there.
        m_x, m_y, _, _ = control_rect("trip", "moment_list")
        row = max(header) + 1 + (len(header) * 3) // 2
        self.desk.double_click(trip.x + m_x + 100, trip.y + m_y + row)
        self.park_pointer()
        into = braking["offset_ms"] / commute["recordings"][5]["duration_ms"]
        wait_until(lambda: (lambda s: abs(s.slider - into) < 0.05 and
                            abs(s.cursor - s.x_of(braking["trip_offset_ms"] / 1000)) < 4)(
            look()), 10, "the position at the braking")
        self.desk.screenshot("trip_window_went_to_the_braking")
        self.viewer.click(trip, "trip", "close")
        self.desk.wait_gone(lambda w: w.id == trip.id, "the trip window")
        self.assertEqual(self.desk.top(self.viewer.process.pid).id, main.id)

    def test_trip_plays_on_past_a_damaged_recording(self):
        # A copy of the card whose commute has its second recording cut to a third.
        card = self.desk.path("card")
        shutil.copytree(CARD, card)
        commute = json.loads(self.viewer.tool("trips", card, "--names-only"))["trips"][0]
        damaged = commute["recordings"][1]["path"]
        with open(damaged, "r+b") as file:
            file.truncate(os.path.getsize(damaged) * 3 // 10)
        self.store_password()
        self.viewer.set_setting("LastOpen", card)
        main = self.start_and_sign_in()
        self.open_demo_card(main)
        self.park_pointer()
        wait_until(lambda: TripScreen(self, main, 1).playing_row == 0, 30,
                   "the first recording playing")
        self.desk.key("shift+Right")  # ten seconds on, near its end

        # It plays on into the third: no box, the second's row marked, the note over the
        # picture, readable over the video that goes on under it.
        wait_until(lambda: TripScreen(self, main, 1).playing_row == 2, 30,
                   "the third recording to follow on its own")
        time.sleep(1.0)
        self.desk.screenshot("passed_over_a_damaged_recording")
        self.assertEqual([w for w in self.viewer.windows() if w.height < 200], [],
                         "no box stops the trip")
        video = self.area(main, "viewer", "vrkplayer")
        foot = video.crop(0, video.height * 3 // 4, video.width, video.height // 4)
        border = bounds(foot, UNREADABLE_RED)
        self.assertIsNotNone(border, "the note's frame")
        self.assertGreater(border[2] - border[0], video.width * 3 // 4, "the note's width")
        inside = foot.crop(border[0] + 4, border[1] + 4, border[2] - border[0] - 8,
                           border[3] - border[1] - 8)
        self.assertGreater(sum(1 for y in range(inside.height) for x in range(inside.width)
                               if white(inside.pixel(x, y))), 100, "the note's text")
        rows = self.area(main, "viewer", "file_list")
        self.assertIsNotNone(bounds(rows, UNREADABLE_RED), "the damaged recording's row")

        # A click puts the note away; the trip plays on.
        x, y, width, height = control_rect("viewer", "vrkplayer")
        self.desk.click(main.x + x + width // 2, main.y + y + border[1] + height * 3 // 4 + 6)
        self.park_pointer()
        wait_until(lambda: bounds((lambda v: v.crop(0, v.height * 3 // 4, v.width,
                                                    v.height // 4))(
            self.area(main, "viewer", "vrkplayer")), UNREADABLE_RED) is None, 10,
            "the note put away")
        self.assertEqual(TripScreen(self, main, 1).playing_row, 2)


class TripScreen:
    """What one look at the main window shows of the playing trip: the playing row of the
    list, the slider's place in the recording (0 to 1) and, in a skin with the trip timeline,
    the timeline's cursor (None without the timeline)."""

    def __init__(self, test, window, trip_seconds):
        screen = test.desk.grab()

        def crop(control):
            x, y, width, height = control_rect("viewer", control)
            return screen.crop(window.x + x, window.y + y, width, height)

        self.left = self.right = self.cursor = None
        self.read = False
        self.trip_seconds = trip_seconds
        if has_control("viewer", "trip_timeline"):
            self._read_timeline(window, crop("trip_timeline"))
        slider = crop("play_slider")
        thumb = mean(xs_where(slider, white, range(slider.height)))
        self.slider = thumb / slider.width if thumb is not None else -1
        self.playing_row = self._playing_row(crop("file_list"))

    def _read_timeline(self, window, timeline):
        self.origin = tuple(a + b for a, b in zip((window.x, window.y),
                                                   control_rect("viewer", "trip_timeline")))
        self.height = timeline.height
        band = range(timeline.height * 2 // 5, timeline.height * 4 // 5)
        middle = [timeline.height * 3 // 5]
        # The playing trip's bar: from its first normal recording to its event recording.
        blue, yellow = xs_where(timeline, lit_blue, middle), xs_where(timeline, event_yellow, middle)
        self.left = min(blue) if blue else None
        self.right = max(yellow) + 1 if yellow else None
        self.cursor = mean(xs_where(timeline, white, band))
        self.read = bool(xs_where(timeline, braking_red, range(timeline.height * 2 // 5)))

    @staticmethod
    def _playing_row(image):
        """The row (from 0, below the header) whose text is in the playing colour: the list's
        lines of text, one a row, counted down to it. A line's underscores stand a pixel or
        two below its letters; the rows are further apart."""
        lines, last_text, playing = 0, -10, None
        for y in range(image.height):
            text = [image.pixel(x, y) for x in range(0, image.width, 2)
                    if max(image.pixel(x, y)) > 150]
            if not text:
                continue
            lines += 1 if y - last_text > 3 else 0
            if playing is None and any(playing_orange(p) for p in text):
                playing = lines - 2  # the header is the first line
            last_text = y
        return playing

    def x_of(self, seconds):
        """The timeline's x (in the control) of a time in the playing trip."""
        return self.left + (self.right - self.left) * seconds / self.trip_seconds

    def timeline_point(self, seconds):
        """Where on the screen a click goes to that time in the playing trip."""
        return (round(self.origin[0] + self.x_of(seconds)), self.origin[1] + self.height // 2)


def main():
    name = sys.argv[4] if len(sys.argv) > 4 else None
    if not name or not hasattr(ViewerDesktopTest, name) or SKIN not in skins.EDITS:
        print(__doc__)
        return 2
    return run_case(ViewerDesktopTest(name))


if __name__ == "__main__":
    sys.exit(main())
