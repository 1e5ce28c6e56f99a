#!/usr/bin/env python3
"""The full-screen view of the built viewer on a real X desktop (Xvfb with openbox), driven by
real input: a double-click on the picture and F11 take the playing recording to the whole
monitor, L cycles the layouts, the controls over the picture hide when the pointer stands
still and come back when it moves, playing goes on into the trip's next recording, and Escape
gives the window back where it was, on top.

usage: fullscreen_desktop_test.py BIN_DIR OUT_DIR DEMO_CARD [SKIN]
SKIN is one of skins.EDITS ("default" unless given; "no_full_screen": the main window without
the full-screen button and the bar's pictures, which the viewer then draws itself).
Screenshots stay in OUT_DIR/full_screen/ (another skin: OUT_DIR/full_screen-<skin>/). Exits 77
(skipped, with the reason) when no X desktop can be started here.
"""
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skins  # noqa: E402
from desktop import Desktop, Skip, run_case, wait_until  # noqa: E402
from viewer import Viewer, control_rect  # noqa: E402

BIN, OUT, CARD = ((os.path.abspath(a) for a in sys.argv[1:4]) if len(sys.argv) > 3
                  else ("", "", ""))
SKIN = sys.argv[4] if len(sys.argv) > 4 else "default"
PASSWORD = "road42"
OFFLINE_WEB = {"QTWEBENGINE_CHROMIUM_FLAGS": "--proxy-server=http://127.0.0.1:9"}

BAR = (0x15, 0x18, 0x1C)  # the controls' colour
BAR_HEIGHT = 124          # the controls over the bottom of the picture
SLIDER_ROW = 44           # from the bar's top: the position slider's row, 20 high


def lit(pixel):
    """A pixel of a picture: the demo card's cameras show a scene, not black."""
    return max(pixel) > 40


def lit_share(image, step=8):
    seen = [lit(image.pixel(x, y)) for y in range(0, image.height, step)
            for x in range(0, image.width, step)]
    return sum(seen) / len(seen) if seen else 0.0


def covered(image, step=4):
    """Whether a picture covers the whole image: every column and every row of it holds some
    of the picture (the test card has black parts of its own; what is around a picture is
    black through and through)."""
    columns = [any(lit(image.pixel(x, y)) for y in range(0, image.height, step))
               for x in range(0, image.width, step)]
    rows = [any(lit(image.pixel(x, y)) for x in range(0, image.width, step))
            for y in range(0, image.height, step)]
    return bool(columns) and all(columns) and all(rows)


def brightness(image, step=2):
    values = [max(image.pixel(x, y)) for y in range(0, image.height, step)
              for x in range(0, image.width, step)]
    return sum(values) / len(values) if values else 0.0


def white(pixel):
    return min(pixel) >= 220 and max(pixel) - min(pixel) <= 16


class FullScreenDesktopTest(unittest.TestCase):
    def setUp(self):
        name = "full_screen" + ("" if SKIN == "default" else "-" + SKIN)
        self.desk = Desktop(name, OUT).__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.addCleanup(self.desk.screenshot, "at_the_end")
        self.viewer = Viewer(self.desk, BIN, extra_env=OFFLINE_WEB)
        self.viewer.use_skin(skins.make(SKIN, BIN, self.desk.path("skin")))

    # --- steps ------------------------------------------------------------------------------

    def start_playing(self):
        digest = json.loads(self.viewer.tool("digest", PASSWORD))["digest"]
        self.viewer.set_setting("Signature", digest)
        self.viewer.set_setting("LastOpen", CARD)
        self.viewer.start()
        self.viewer.wait_window("auth")
        self.desk.type(PASSWORD)
        self.desk.key("Return")
        main = self.viewer.wait_window("viewer")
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
        # Play takes the list once the card is scanned: a click before that is not taken.
        for _ in range(20):
            self.viewer.click(folder, "open", "play")
            try:
                self.desk.wait_gone(lambda w: w.id == folder.id, "the folder window", 3)
                break
            except AssertionError:
                continue
        self.desk.wait_gone(lambda w: w.id == folder.id, "the folder window")
        main = self.viewer.wait_window("viewer")
        x, y, width, height = control_rect("viewer", "vrkplayer")
        wait_until(lambda: lit_share(self.desk.grab().crop(main.x + x, main.y + y, width,
                                                            height)) > 0.5,
                   30, "the first recording's picture in the window")
        return main

    def full_screen(self):
        """The viewer's window that covers the whole screen, on top, or None."""
        top = self.desk.top(self.viewer.process.pid)
        if top and (top.x, top.y, top.width, top.height) == (0, 0, self.desk.width,
                                                              self.desk.height):
            return top
        return None

    def wait_full_screen(self, what):
        shown = wait_until(self.full_screen, 10, what)
        wait_until(lambda: self.desk.active() == shown.id, 10, "the keyboard in full screen")
        return shown

    def picture_box(self, layout_rows=None):
        """The screen without the controls' band at the bottom."""
        return self.desk.grab().crop(0, 0, self.desk.width, self.desk.height - BAR_HEIGHT)

    def controls_shown(self):
        band = self.desk.grab().crop(0, self.desk.height - BAR_HEIGHT + 2, self.desk.width,
                                     BAR_HEIGHT - 4)
        return band.share_near(BAR, 6) > 0.6

    def slider_place(self):
        """Where the bar's position slider stands, 0 to 1; -1 unseen."""
        top = self.desk.height - BAR_HEIGHT + SLIDER_ROW
        row = self.desk.grab().crop(88, top, self.desk.width - 176, 20)
        xs = [x for y in range(row.height) for x in range(row.width) if white(row.pixel(x, y))]
        return sum(xs) / len(xs) / row.width if xs else -1

    def assert_window_as_before(self, main, before):
        back = wait_until(lambda: (lambda t: t if t and t.id == main.id else None)(
            self.desk.top(self.viewer.process.pid)), 10, "the window on top again")
        self.assertEqual((back.x, back.y, back.width, back.height), before,
                         "the window where it was, as large as it was")
        wait_until(lambda: self.desk.active() == main.id, 10, "the keyboard back in the window")
        self.assertIsNone(self.full_screen(), "no window over the screen")

    # --- the test ---------------------------------------------------------------------------

    def test_full_screen(self):
        main = self.start_playing()
        before = (main.x, main.y, main.width, main.height)
        below = [w.id for w in self.desk.stacking()]
        self.desk.screenshot("window_playing")

        # A double-click on the picture: the picture fills the monitor (16:9 on 1400 x 900:
        # 1400 x 788 in the middle), the controls over its bottom while the pointer moves.
        x, y, width, height = control_rect("viewer", "vrkplayer")
        self.desk.double_click(main.x + x + width // 2, main.y + y + height // 3)
        self.wait_full_screen("full screen after a double-click")
        wait_until(self.controls_shown, 5, "the controls while the pointer moved")
        self.desk.screenshot("full_screen_with_controls")

        # The pointer still for two seconds: the controls go, the picture is all there is.
        wait_until(lambda: not self.controls_shown(), 5, "the controls to hide")
        screen = self.desk.screenshot("full_screen_front_with_rear_inset")
        top = (self.desk.height - 788) // 2
        picture = screen.crop(0, top + 2, self.desk.width, 784)
        self.assertTrue(covered(picture), "the picture fills the monitor's width")
        self.assertLess(lit_share(screen.crop(0, 0, self.desk.width, top - 2)), 0.05,
                        "black above the 16:9 picture")
        self.assertLess(screen.crop(0, self.desk.height - BAR_HEIGHT, self.desk.width,
                                    BAR_HEIGHT - top - 4).share_near(BAR, 4), 0.2,
                        "the picture, not the controls, at the bottom")

        # The pointer moves: the controls are back.
        self.desk.move(700, 400)
        self.desk.move(720, 420)
        wait_until(self.controls_shown, 5, "the controls after the pointer moved")

        # Escape: the window as it was, on top, with the keyboard.
        self.desk.key("Escape")
        self.assert_window_as_before(main, before)
        self.assertEqual([w.id for w in self.desk.stacking()], below, "the stacking as before")
        self.desk.screenshot("window_after_escape")

        # F11 again, and L through the layouts: side by side (black above and below, half the
        # height), front over rear (black at both sides), then front only.
        self.desk.key("F11")
        self.wait_full_screen("full screen after F11")
        self.desk.key("l")
        self.desk.key("l")
        self.desk.move(2, 2)  # off the picture, still: the controls hide

        # The demo card's rear camera is black but for its texts: the front picture shows
        # where each layout puts the cameras.
        def side_by_side(shot):
            return (lit_share(shot.crop(0, 40, self.desk.width, 200)) < 0.02 and
                    lit_share(shot.crop(0, 660, self.desk.width // 2, 200)) < 0.02 and
                    covered(shot.crop(0, 262, self.desk.width // 2 - 10, 376)))

        wait_until(lambda: not self.controls_shown(), 5, "the controls to hide")
        wait_until(lambda: side_by_side(self.desk.grab()), 5, "side by side")
        self.desk.screenshot("full_screen_side_by_side")
        self.desk.key("l")

        def front_over_rear(shot):
            return (lit_share(shot.crop(0, 0, 290, self.desk.height)) < 0.02 and
                    covered(shot.crop(310, 10, 780, 430)))

        wait_until(lambda: front_over_rear(self.desk.grab()), 5, "front over rear")
        self.desk.screenshot("full_screen_front_over_rear")
        self.desk.key("l")
        wait_until(lambda: covered(self.desk.grab().crop(0, 100, 280, 600)), 5,
                   "front only: the picture across the screen again")

        # T: the export's overlay over the picture, its clock box at the top left.
        clock = (24, (self.desk.height - 788) // 2 + 24, 120, 30)
        plain = self.desk.grab().crop(*clock)
        self.desk.key("t")
        time.sleep(1.0)
        self.desk.screenshot("full_screen_overlay")
        wait_until(lambda: brightness(self.desk.grab().crop(*clock)) < 0.7 * brightness(plain),
                   5, "the overlay's dark clock box over the picture")
        self.desk.key("t")

        # Ten seconds on, twice, near the recording's end: the trip's next recording follows
        # into the full-screen view, its picture still on the whole screen.
        self.desk.move(700, 400)
        wait_until(self.controls_shown, 5, "the controls")
        self.desk.key("shift+Right")
        wait_until(lambda: self.slider_place() > 0.5, 10, "the recording past its middle")
        self.desk.screenshot("full_screen_near_the_end")
        deadline = time.monotonic() + 30
        while not 0 <= self.slider_place() < 0.3:
            self.desk.move(700 + int(time.monotonic() * 10) % 40, 400)  # keeps the controls
            self.assertLess(time.monotonic(), deadline, "the next recording to follow")
            time.sleep(0.2)
        self.assertIsNotNone(self.full_screen(), "still full screen in the next recording")
        first = self.picture_box()
        time.sleep(1.0)
        later = self.picture_box()
        self.assertTrue(covered(later.crop(0, 60, later.width, 700)),
                        "the next recording's picture fills it")
        self.assertNotEqual(first.rgb, later.rgb, "and plays")
        self.desk.screenshot("full_screen_next_recording")

        # Escape: back to the window as it was.
        self.desk.key("Escape")
        self.assert_window_as_before(main, before)
        self.desk.screenshot("window_at_the_end")


def main():
    if SKIN not in skins.EDITS:
        print(__doc__)
        return 2
    return run_case(FullScreenDesktopTest("test_full_screen"))


if __name__ == "__main__":
    sys.exit(main())
