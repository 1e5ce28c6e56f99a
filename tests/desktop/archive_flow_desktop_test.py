#!/usr/bin/env python3
"""The archive's whole round on a real X desktop (Xvfb with openbox), driven by real input: the
demo card plays; Ctrl+I imports it beside playback (the card seen as a removable drive through
a stand-in device tree); key A opens the archive, a click on a lit day of the calendar lists and
plays that day; Ctrl+F opens the search, the map's visible area is searched and a double-click
plays a result; key K keeps it, and the note over the picture says so.

usage: archive_flow_desktop_test.py BIN_DIR OUT_DIR DEMO_CARD TEST_NAME
Screenshots stay in OUT_DIR/<test>/. Exits 77 (skipped, with the reason) when no X desktop can
be started here.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import import_desktop_test as imports  # noqa: E402
from archive_desktop_test import drive_blue, playing_row  # noqa: E402
from desktop import run_case, wait_until  # noqa: E402
from viewer import control_rect  # noqa: E402
from viewer_desktop_test import TRACK_BLUE, bounds  # noqa: E402

NOTE_BORDER = (255, 128, 128)  # the main window's note over the picture


def first_day(image):
    """The middle of the first lit day of the calendar (the top row's leftmost), or None."""
    lit = [(x, y) for y in range(0, image.height, 2) for x in range(0, image.width, 2)
           if drive_blue(image.pixel(x, y))]
    if not lit:
        return None
    x0, y0 = min(lit, key=lambda p: (p[1] // 8, p[0]))
    cell = [(x, y) for x, y in lit if abs(x - x0) < 18 and 0 <= y - y0 < 30]
    return sum(p[0] for p in cell) // len(cell), sum(p[1] for p in cell) // len(cell)


class ArchiveFlowDesktopTest(imports.ImportDesktopTest):
    def moving(self, video, what):
        shown = wait_until(lambda: (lambda i: i if len(i.colours()) > 16 else None)(video()), 30,
                           f"a picture: {what}")
        wait_until(lambda: video().rgb != shown.rgb, 15, f"the picture to move: {what}")

    def note_shown(self, main):
        x, y, width, height = control_rect("viewer", "vrkplayer")
        image = self.desk.grab().crop(main.x + x, main.y + y, width, height)
        return image.share_near(NOTE_BORDER, 12) > 0.002

    def test_archive_flow(self):
        main, video = self.play_the_card()
        archive_folder = self.desk.path("home", "Videos", "TARK810")

        # The card mounted: the offer is declined, Ctrl+I imports beside playback.
        self.devices.mount(True)
        offer = self.box(main.centre, "the offer to import the card", main)
        self.desk.key("Escape")
        self.desk.wait_gone(lambda w: w.id == offer.id, "the offer")
        window = self.import_beside_playback(video, "1_import_beside_playback")
        self.desk.screenshot("2_import_done")
        self.close_import_window(window)
        self.assert_on_top_with_keyboard(main, "the main window after the import")

        # Key A: a click on a lit day lists that day from the archive and plays its first.
        self.desk.key("a")
        archive = self.viewer.wait_window("archive")
        self.assert_on_top_with_keyboard(archive, "the archive window")
        x, y, width, height = control_rect("archive", "archive_calendar")
        day = wait_until(lambda: first_day(self.desk.grab().crop(archive.x + x, archive.y + y,
                                                                 width, height)),
                         10, "a lit day in the calendar")
        self.desk.screenshot("3_archive_calendar")
        self.desk.click(archive.x + x + day[0], archive.y + y + day[1])
        self.park_pointer()
        wait_until(lambda: playing_row(self.area(main, "viewer", "file_list")) == 0, 15,
                   "the day's first recording playing in the list")
        self.moving(video, "the day chosen")
        self.desk.screenshot("4_archive_day_playing")
        self.viewer.click(archive, "archive", "close")
        self.desk.wait_gone(lambda w: w.id == archive.id, "the archive window")
        self.assert_on_top_with_keyboard(main, "the main window after the archive window")

        # The main window's map, fitted to the playing trip; Ctrl+F searches its visible area.
        self.viewer.click(main, "viewer", "list_map")
        self.park_pointer()
        wait_until(lambda: bounds(self.map_area(main, "viewer"), TRACK_BLUE), 30,
                   "the trip's track on the main window's map", interval=0.2)
        self.desk.screenshot("5_map_shown")
        self.desk.key("ctrl+f")
        search = self.viewer.wait_window("search")
        wait_until(lambda: self.desk.active() == search.id, 10, "the search window active")
        self.choose(search, "place", "t")
        results = lambda: self.area(search, "search", "results")  # noqa: E731
        empty = results()
        self.viewer.click(search, "search", "find")
        wait_until(lambda: results().rgb != empty.rgb, 20, "the results")
        self.desk.screenshot("6_search_results")
        rx, ry, rwidth, _ = control_rect("search", "results")
        self.desk.double_click(search.x + rx + rwidth // 3, search.y + ry + 34)
        self.viewer.click(search, "search", "close")
        self.desk.wait_gone(lambda w: w.id == search.id, "the search window")
        self.assert_on_top_with_keyboard(main, "the main window after the search")
        self.park_pointer()
        self.moving(video, "the result double-clicked")
        self.desk.screenshot("7_result_playing")

        # Key K: the recording on screen kept, the note says so, the index knows.
        self.assertFalse(self.kept(archive_folder))
        self.desk.key("k")
        wait_until(lambda: self.note_shown(main), 10, "the note over the picture")
        self.desk.screenshot("8_kept_note")
        kept = wait_until(lambda: self.kept(archive_folder), 10, "a recording marked kept")
        self.assertLessEqual(len(kept), 2, f"front and rear of one recording: {kept}")
        # The note goes by itself.
        wait_until(lambda: not self.note_shown(main), 10, "the note to go")

    def choose(self, window, control, letter):
        """Picks the entry of the search window's drop-down list starting with `letter`."""
        x, y, width, _ = control_rect("search", control)
        self.desk.click(window.x + x + width // 2, window.y + y + 12)
        time.sleep(0.5)  # the list opens
        self.desk.type(letter)
        self.desk.key("Return")

    def kept(self, archive_folder):
        listed = json.loads(self.viewer.tool("archive", "list", "--archive", archive_folder))
        return [r["path"] for r in listed["recordings"] if r.get("kept")]


def main():
    name = sys.argv[4] if len(sys.argv) > 4 else None
    if not name or not hasattr(ArchiveFlowDesktopTest, name):
        print(__doc__)
        return 2
    return run_case(ArchiveFlowDesktopTest(name))


if __name__ == "__main__":
    sys.exit(main())
