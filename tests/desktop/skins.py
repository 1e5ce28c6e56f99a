"""The skins the desktop tests run the viewer with: the default skin as the build lays it out,
and variants of it, written as packs of their own with `tark810-tool pack` from the built pack's
entries, some of them edited.

A variant keeps the default skin's pictures (the skin folder beside the executable) and is
picked with the "Skin" setting, which names the pack relative to the executable's folder; its
descriptions are also written out as files, so that a test finds its controls where that skin
puts them.
"""
import json
import os
import re
import subprocess

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_DESCRIPTIONS = os.path.join(SOURCE, "skins", "default", "descriptions")


def _remove(text, pattern, what):
    """The text without the one element `pattern` matches; an edit that finds nothing would
    leave a variant that is the default skin under another name."""
    edited, count = re.subn(pattern, "", text, flags=re.DOTALL)
    if count != 1:
        raise ValueError(f"the main window's description has {count} {what}, not one")
    return edited


# The list's headers of a skin that names no list fields: the viewer's own fields.
PLAIN_LIST_COLUMNS = ('\n\t\t<column width="48" textalign="center">Kind</column>'
                      '\n\t\t<column width="160" textalign="center">Date</column>'
                      '\n\t\t<column width="180" textalign="center">File</column>\n\t')


def without_trips(name, text):
    """The main window without its trip elements, as a skin made before trips would be: no
    trip timeline, no trip window button, and no list fields, so the list shows the viewer's
    own fields under headers of its own."""
    if name != "viewer.xml":
        return text
    text = _remove(text, r'[ \t]*<text name="file_list_fields">[^<]*</text>\n?',
                   "list field texts")
    columns = r'(<control name="file_list"[^>]*>)\s*(?:<column[^>]*>[^<]*</column>\s*)+'
    text, count = re.subn(columns, lambda m: m.group(1) + PLAIN_LIST_COLUMNS, text)
    if count != 1:
        raise ValueError(f"the main window's description has {count} recording lists, not one")
    text = _remove(text, r'[ \t]*<control name="trip_summary".*?</control>\n?',
                   "trip window buttons")
    return _remove(text, r'[ \t]*<control name="trip_timeline".*?</control>\n?',
                   "trip timelines")


def without_archive(name, text):
    """The skin without the archive window, as a skin made before it would be: no archive
    window description (None leaves the entry out) and no archive button."""
    if name == "archive.xml":
        return None
    if name != "viewer.xml":
        return text
    return _remove(text, r'[ \t]*<control name="archive".*?</control>\n?', "archive buttons")


def without_full_screen(name, text):
    """The main window without the full-screen elements, as a skin made before them: no
    full-screen button and no pictures of the full-screen bar's buttons."""
    if name != "viewer.xml":
        return text
    text = _remove(text, r'[ \t]*<control name="full_screen".*?</control>\n?',
                   "full-screen buttons")
    text, count = re.subn(r'[ \t]*<image name="full_screen_[^"]*"[^>]*/>\n?', "", text)
    if count == 0:
        raise ValueError("the main window's description has no full-screen bar pictures")
    return text


# Each skin's edit of the default skin's entries; None: the default skin itself.
EDITS = {"default": None, "no_trips": without_trips, "no_archive": without_archive,
         "no_full_screen": without_full_screen}


class Skin:
    """A skin for one test: where its descriptions are, and the "Skin" setting that picks its
    pack (None: the default pack)."""

    def __init__(self, name, descriptions, setting=None):
        self.name, self.descriptions, self.setting = name, descriptions, setting


def _tool(tool, *args):
    done = subprocess.run([tool, *args], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"tark810-tool {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout


def make(name, bin_dir, folder):
    """The skin `name` of EDITS for a viewer in `bin_dir`; a variant's pack and files go to
    `folder`."""
    edit = EDITS[name]
    if edit is None:
        return Skin(name, DEFAULT_DESCRIPTIONS)
    tool = os.path.join(bin_dir, "tark810-tool")
    built = os.path.join(bin_dir, "tark810.vrk")
    entries = json.loads(_tool(tool, "pack", "list", built))
    for kind in ("descriptions", "documents"):
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
        for entry in entries[kind]:
            text = _tool(tool, "pack", "show", built, entry,
                         *(["--document"] if kind == "documents" else []))
            if kind == "descriptions":
                text = edit(entry, text)
                if text is None:
                    continue
            with open(os.path.join(folder, kind, entry), "w", encoding="utf-8") as out:
                out.write(text)
    pack = os.path.join(folder, "tark810.vrk")
    _tool(tool, "pack", "write", pack, folder)
    return Skin(name, os.path.join(folder, "descriptions"), os.path.relpath(pack, bin_dir))
