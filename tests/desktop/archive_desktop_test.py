#!/usr/bin/env python3
"""The archive by days on a real X desktop (Xvfb with openbox), driven by real input: the demo
card imported by the tool into an archive, key A opens the archive window, a click on the
calendar's lit day lists and plays that day in the main window, and a click on a route of the
window's map plays that recording from there (the map draws its routes as vectors, so they show
without tiles).

usage: archive_desktop_test.py BIN_DIR OUT_DIR DEMO_CARD TEST_NAME [SKIN]
Exits 77 (skipped, with the reason) when no X desktop can be started here.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skins  # noqa: E402
from desktop import run_case, wait_until  # noqa: E402
from viewer import SETTINGS_KEY, control_rect, title  # noqa: E402
from viewer_desktop_test import (CARD, SKIN, ViewerDesktopTest, bounds, near,  # noqa: E402
                                 playing_orange, white, xs_where, mean)

ATTRIBUTION = 22  # the map page's attribution line, whose links are blue
ROUTE_BLUE = (64, 120, 223)  # a route over the page's empty ground


def playing_row(image):
    """The row (from 0, below the header) of the list whose text is in the playing colour."""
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


def drive_blue(pixel):
    """A calendar day that holds recordings (the skin's picture, a blue gradient)."""
    return pixel[2] >= 190 and pixel[0] < 90 and 80 < pixel[1] < 180


class ArchiveDesktopTest(ViewerDesktopTest):
    def import_the_card(self):
        archive = self.desk.path("archive")
        self.viewer.tool("import", CARD, "--archive", archive)
        self.viewer.tool("settings", "set", SETTINGS_KEY + "\\Archive", "Folder", archive)
        return archive

    def main_area(self, main, control):
        x, y, width, height = control_rect("viewer", control)
        return self.desk.grab().crop(main.x + x, main.y + y, width, height)

    def playing_state(self, main):
        """(the list's playing row, the slider's place from 0 to 1) from one look."""
        row = playing_row(self.main_area(main, "file_list"))
        slider = self.main_area(main, "play_slider")
        thumb = mean(xs_where(slider, white, range(slider.height)))
        return row, (thumb / slider.width if thumb is not None else -1)

    def test_archive_day_and_route(self):
        self.store_password()
        self.import_the_card()
        main = self.start_and_sign_in()
        self.assert_on_top_with_keyboard(main, "the main window")
        self.desk.key("a")
        archive = self.viewer.wait_window("archive")
        self.assertEqual(archive.title, title("archive"))
        self.assert_on_top_with_keyboard(archive, "the archive window")
        self.park_pointer()

        # The calendar shows the demo card's day lit (its month, the newest with drives).
        x, y, width, height = control_rect("archive", "archive_calendar")
        calendar = lambda: self.desk.grab().crop(archive.x + x, archive.y + y,  # noqa: E731
                                                 width, height)
        lit = wait_until(lambda: (lambda i: [(px, py) for py in range(0, i.height, 2)
                                             for px in range(0, i.width, 2)
                                             if drive_blue(i.pixel(px, py))])(calendar()), 10,
                         "a lit day in the calendar")
        self.desk.screenshot("archive_window")
        day_x = sum(p[0] for p in lit) // len(lit)
        day_y = sum(p[1] for p in lit) // len(lit)
        self.desk.click(archive.x + x + day_x, archive.y + y + day_y)

        # The day's recordings in the main list, the first playing.
        video = lambda: self.area(main, "viewer", "vrkplayer")  # noqa: E731
        first = wait_until(lambda: (lambda i: i if len(i.colours()) > 16 else None)(video()), 30,
                           "a picture in the viewer")
        wait_until(lambda: video().rgb != first.rgb, 10, "the picture to move on")
        wait_until(lambda: self.playing_state(main)[0] == 0, 10, "the first row playing")
        self.desk.screenshot("archive_day_chosen")

        # The day's routes on the archive window's map; a click on one plays that recording
        # from that point.
        mx, my, mwidth, mheight = control_rect("archive", "archive_map")
        routes = lambda: self.desk.grab().crop(archive.x + mx, archive.y + my,  # noqa: E731
                                               mwidth, mheight - ATTRIBUTION)
        box = wait_until(lambda: bounds(routes(), ROUTE_BLUE), 30, "the day's routes on the map",
                         interval=0.2)
        self.desk.screenshot("archive_routes")
        # A pixel of a route near the right end of the drawing: later in the day than the
        # first recording's start.
        image = routes()
        on_route = next(((px, py) for px in range(box[2] - 1, box[0] - 1, -1)
                         for py in range(box[1], box[3])
                         if near(image.pixel(px, py), ROUTE_BLUE, 30)), None)
        self.assertIsNotNone(on_route)
        before = self.playing_state(main)
        self.desk.click(archive.x + mx + on_route[0], archive.y + my + on_route[1])
        wait_until(lambda: (lambda s: s if s[0] is not None and (s[0] != before[0] or s[1] >
                                                                  before[1] + 0.1) else None)(
            self.playing_state(main)), 15, "the recording of the route to play from its point")
        wait_until(lambda: video().rgb != first.rgb, 10, "a picture")
        self.desk.screenshot("archive_route_clicked")

        # The close button hides the window; key A brings it back with the day still chosen.
        self.viewer.click(archive, "archive", "close")
        self.desk.wait_gone(lambda w: w.id == archive.id, "the archive window")
        self.desk.key("a")
        archive = self.viewer.wait_window("archive")
        self.assert_on_top_with_keyboard(archive, "the archive window again")

    def test_skin_without_archive(self):
        """A skin without the archive window: no button, and key A says so in a box."""
        self.store_password()
        self.import_the_card()
        main = self.start_and_sign_in()
        self.assert_on_top_with_keyboard(main, "the main window")
        self.desk.key("a")
        box = self.box(main.centre, "the box of a skin without the archive window", owner=main)
        self.desk.screenshot("no_archive_box")
        self.desk.key("Return")
        self.desk.wait_gone(lambda w: w.id == box.id, "the box")
        self.assertFalse([w for w in self.viewer.windows() if w.title.startswith("Archive")])
        self.assert_on_top_with_keyboard(main, "the main window after the box")


def main():
    name = sys.argv[4] if len(sys.argv) > 4 else None
    if not name or not hasattr(ArchiveDesktopTest, name) or SKIN not in skins.EDITS:
        print(__doc__)
        return 2
    return run_case(ArchiveDesktopTest(name))


if __name__ == "__main__":
    sys.exit(main())
