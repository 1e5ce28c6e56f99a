#!/usr/bin/env python3
"""The import of the camera's card on a real X desktop (Xvfb with openbox), beside playback.

The viewer sees the card as a removable drive through a stand-in device tree (the environment's
TARK810_DEVICE_ROOT: sys/block entries, plain files for the device nodes, a mount table that
mounts the card's partition at the card's folder). The test plays the card, mounts it (the
viewer offers the import; declined), presses Ctrl+I, watches the import window's bar fill while
the picture moves, and finds the card's recordings in the archive folder of the default setting.

usage: import_desktop_test.py BIN_DIR OUT_DIR DEMO_CARD TEST_NAME [SKIN]
SKIN "no_import": the default skin without its import window and button; the import then shows
in the viewer's plain progress box and ends in a box.
Exits 77 (skipped, with the reason) when no X desktop can be started here.
"""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skins  # noqa: E402
import viewer_desktop_test as base  # noqa: E402
from desktop import run_case, wait_until  # noqa: E402
from viewer import control_rect  # noqa: E402

BAR_BLUE = (45, 140, 255)  # the import window's bar
# More recordings than the demo card holds, so that the import lasts long enough to watch.
FILLER_DAYS = 8


def without_import(name, text):
    """The main window without its import button (the import window goes from the pack)."""
    if name != "viewer.xml":
        return text
    return skins._remove(text, r'[ \t]*<control name="import".*?</control>\n?', "import buttons")


skins.EDITS["no_import"] = without_import


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


class DeviceTree:
    """A removable card "sdb" with one partition, its node a sparse file, mounted or not."""

    def __init__(self, root, card):
        self.root, self.card = root, card
        block = os.path.join(root, "sys", "block", "sdb")
        for name, text in (("removable", "1\n"), ("size", f"{(64 << 20) // 512}\n"),
                           ("ro", "0\n"), ("dev", "8:16\n"),
                           ("queue/logical_block_size", "512\n"), ("sdb1/partition", "1\n"),
                           ("sdb1/dev", "8:17\n")):
            write(os.path.join(block, name), text)
        os.makedirs(os.path.join(block, "holders"), exist_ok=True)
        for node in ("sdb", "sdb1"):
            write(os.path.join(root, "dev", node), "")
        os.truncate(os.path.join(root, "dev", "sdb"), 64 << 20)
        labels = os.path.join(root, "dev", "disk", "by-label")
        os.makedirs(labels, exist_ok=True)
        os.symlink("../../sdb1", os.path.join(labels, "TARK810"))
        write(os.path.join(root, "swaps"), "Filename\tType\tSize\tUsed\tPriority\n")
        self.mount(False)

    def mount(self, mounted):
        table = "20 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        if mounted:
            table += (f"31 20 8:17 / {self.card} rw,relatime shared:2 - vfat "
                      f"{os.path.join(self.root, 'dev', 'sdb1')} rw\n")
        write(os.path.join(self.root, "mountinfo.new"), table)
        os.replace(os.path.join(self.root, "mountinfo.new"), os.path.join(self.root, "mountinfo"))


def make_card(shared, folder):
    """The shared demo card with copies of its normal recordings on further days."""
    shutil.copytree(shared, folder)
    normal = os.path.join(folder, "RECORD", "NORMAL")
    for name in sorted(os.listdir(normal)):
        for day in range(1, FILLER_DAYS + 1):
            shutil.copyfile(os.path.join(normal, name),
                            os.path.join(normal, name.replace("20260314", f"202603{14 + day}")))
    return sum(len([n for n in files if n.endswith(".mp4")])
               for _, _, files in os.walk(folder))


class ImportDesktopTest(base.ViewerDesktopTest):
    def setUp(self):
        super().setUp()
        if base.SKIN == "no_import":
            # The variant's pack written again without the import window.
            folder = os.path.dirname(self.skin.descriptions)
            os.remove(os.path.join(folder, "descriptions", "import.xml"))
            self.viewer.tool("pack", "write", os.path.join(folder, "tark810.vrk"), folder)
        self.card = self.desk.path("card")
        self.recordings = make_card(base.CARD, self.card)
        self.devices = DeviceTree(self.desk.path("devices"), self.card)
        self.viewer.extra_env = dict(self.viewer.extra_env,
                                     TARK810_DEVICE_ROOT=self.devices.root)

    def bar_share(self, window):
        x, y, width, height = control_rect("import", "progress")
        bar = self.desk.grab().crop(window.x + x + 2, window.y + y + 2, width - 4, height - 4)
        return bar.share_near(BAR_BLUE, 30)

    def play_the_card(self):
        self.store_password()
        self.viewer.set_setting("LastOpen", self.card)
        main = self.start_and_sign_in()
        self.open_demo_card(main)
        video = lambda: self.area(main, "viewer", "vrkplayer")  # noqa: E731
        wait_until(lambda: (lambda i: i if len(i.colours()) > 16 else None)(video()), 30,
                   "a picture in the viewer")
        return main, video

    def import_beside_playback(self, video, shot):
        """Ctrl+I: the import window, its bar seen part-filled while the picture goes on moving
        (`shot` names that screenshot), then every recording archived and the bar full."""
        self.park_pointer()
        self.desk.key("ctrl+i")
        window = self.viewer.wait_window("import")
        seen_moving = False
        shown = video()
        for _ in range(400):
            share = self.bar_share(window)
            now = video()
            if 0.02 < share < 0.9 and now.rgb != shown.rgb:
                seen_moving = True
                self.desk.screenshot(shot)
                break
            shown = now
            if share >= 0.9:
                break
        self.assertTrue(seen_moving, "the bar part-filled while the picture moved")
        wait_until(lambda: self.archived() == self.recordings, 120, "every recording archived")
        wait_until(lambda: self.bar_share(window) >= 0.97, 60, "the bar full at the end")
        return window

    def close_import_window(self, window):
        """Closes the import window once its import has ended. The files are all in the archive
        before the import's last step (the trips) ends, and the window comes back by itself at
        the end: a close pressed before that is undone, so it is pressed until the window stays
        gone."""
        for _ in range(20):
            self.viewer.click(window, "import", "close")
            try:
                self.desk.wait_gone(lambda w: w.id == window.id, "the import window", 5)
            except AssertionError:
                continue  # a click a slow window did not take yet
            time.sleep(2)
            if not any(w.id == window.id for w in self.desk.windows(self.viewer.process.pid)):
                return
        self.fail("the import window stayed or came back after every close")

    def archived(self):
        archive = self.desk.path("home", "Videos", "TARK810")
        return sum(len([n for n in files if n.endswith(".mp4")])
                   for _, _, files in os.walk(archive))

    def test_import_the_card_beside_playback(self):
        main, video = self.play_the_card()

        # The card is mounted while the viewer plays: it offers the import, naming the card.
        self.devices.mount(True)
        offer = self.box(main.centre, "the offer to import the card", main)
        self.desk.screenshot("offer")
        self.desk.key("Escape")
        self.desk.wait_gone(lambda w: w.id == offer.id, "the offer")

        # Ctrl+I: the import window, its bar filling while the picture goes on moving; at the
        # end the bar full, the recordings in the archive folder of the default setting (made
        # in the home folder), the playback still going.
        window = self.import_beside_playback(video, "import_running")
        archive = self.desk.path("home", "Videos", "TARK810")
        self.assertTrue(os.path.exists(os.path.join(archive, "index.sqlite")))
        shown = video()
        wait_until(lambda: video().rgb != shown.rgb, 10, "playback to go on after the import")
        self.desk.screenshot("import_done")

        # Closed, the window goes while the viewer plays on.
        self.close_import_window(window)


    def test_import_without_the_import_window(self):
        """A skin without the import window and button: Ctrl+I imports all the same, in the
        viewer's plain progress box, and the end comes in a box."""
        main, video = self.play_the_card()
        self.devices.mount(True)
        self.park_pointer()
        self.desk.key("ctrl+i")
        plain = self.desk.wait_window(lambda w: w.title.startswith("Import card"),
                                      "the plain progress box", pid=self.viewer.process.pid)
        self.assert_dialog(plain, "the plain progress box", main)
        shown = video()
        wait_until(lambda: video().rgb != shown.rgb or self.archived() == self.recordings, 10,
                   "playback to go on beside the import")
        self.desk.screenshot("plain_box")
        # At the end the progress box goes and a box says how it ended.
        self.desk.wait_gone(lambda w: w.id == plain.id, "the plain progress box", 120)
        end = self.box(main.centre, "the box at the end", main)
        self.desk.screenshot("the_end")
        self.assertEqual(self.archived(), self.recordings)
        # A box just mapped may not take keys yet: Return again until it goes.
        for _ in range(10):
            self.desk.key("Return")
            try:
                self.desk.wait_gone(lambda w: w.id == end.id, "the box at the end", 2)
                break
            except AssertionError:
                continue
        self.desk.wait_gone(lambda w: w.id == end.id, "the box at the end")


def main():
    name = sys.argv[4] if len(sys.argv) > 4 else None
    if not name or not hasattr(ImportDesktopTest, name) or base.SKIN not in skins.EDITS:
        print(__doc__)
        return 2
    return run_case(ImportDesktopTest(name))


if __name__ == "__main__":
    sys.exit(main())
