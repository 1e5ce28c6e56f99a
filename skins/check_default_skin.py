#!/usr/bin/env python3
"""Checks the default skin as the viewer meets it: the pack holds every window description, each
description names the controls, texts and layout values that the windows look up, every picture
it names is a 24-bit bitmap in the skin folder with the sizes the controls rely on, and the
settings description declares every setting with the right type and default.

usage: check_default_skin.py TOOL SKIN_SOURCE BIN_DIR
"""
import json
import os
import struct
import subprocess
import sys

TOOL, SOURCE, BIN = sys.argv[1], sys.argv[2], sys.argv[3]
PACK = os.path.join(BIN, "tark810.vrk")
PICTURES = os.path.join(BIN, "skin")
failures = []


def fail(message):
    failures.append(message)


def tool(*args):
    run = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"tark810-tool {' '.join(args)} failed: {run.stderr.strip()}")
    return run.stdout


def parse(path):
    """The file's tree as the viewer's own parser reads it."""
    result = json.loads(tool("xml", path))
    if not result["ok"]:
        fail(f"{os.path.basename(path)} does not parse: {result['error']}")
    return result["root"]


def attrs(node):
    out = {}
    for name, value in node["attributes"]:
        out.setdefault(name, value)  # only the first attribute of a name counts
    return out


def children(node, name):
    return [c for c in node["children"] if c["name"] == name and c["kind"] == 0]


KINDS = {"": 0, "imgcheckbox": 1, "editbox": 2, "static": 3, "listctrl": 4, "speed": 5,
         "slider": 6, "map": 7, "graph": 8, "sheet": 9, "radio": 10, "groupbox": 11,
         "button": 12, "checkbox": 13, "combobox": 14, "date": 15, "time": 16, "vrkplayer": 17,
         "timeline": 18, "progress": 19, "calendar": 20}
BUTTONS = (0, 1)

# What each window looks up: (kind, control name) pairs and text keys.
WINDOWS = {
    "viewer.xml": {
        "controls": [(0, n) for n in ("close", "minimize", "setting", "about", "stop", "prev_file",
                                      "rew_10", "rew_step", "play", "pause", "forw_step", "forw_10",
                                      "next_file", "open", "photo", "report", "del_file",
                                      "map_zoom", "et_format", "trip_summary", "export",
                                      "save_frame", "prefs", "search", "archive", "import")]
        + [(1, "list_file"), (1, "list_map"), (6, "play_slider"), (6, "brt_slider"),
           (6, "spd_slider"), (6, "vol_slider"), (4, "file_list"), (3, "volume"), (3, "bright"),
           (3, "speed"), (3, "p_time"), (3, "d_time"), (5, "speed"), (7, "trace_map"),
           (8, "gsensor"), (17, "vrkplayer"), (18, "trip_timeline"), (3, "marks")],
        "texts": ["title", "app_title", "check_sign_error", "err_title", "src_filter_error",
                  "video_codec_error", "audio_codec_error", "del_file_msg", "del_title",
                  "del_fail_msg", "format_warning", "format_dlg_title", "format_complete",
                  "format_failure", "formatting_txt", "sel_drive_title", "sel_drive_ok",
                  "sel_drive_cancel", "capture_filter", "capture_ext", "error_capture",
                  "address_url", "event_check", "park_check", "rear_check", "front_check", "year_start",
                  "year_end", "month_start", "month_end", "day_start", "day_end", "rear_start",
                  "rear_end", "hour_start", "hour_end", "minute_start", "minute_end",
                  "second_start", "second_end", "invalid_file", "invalid_file_title",
                  "list_text_color", "list_back_color", "list_select_text_color",
                  "list_select_back_color", "list_current_color", "frame_filter", "error_export",
                  "mark_in", "mark_out", "import_title", "import_no_card", "import_offer",
                  "import_tip"],
    },
    "export.xml": {
        "controls": [(0, "close"), (0, "start"), (0, "cancel"), (0, "browse"), (0, "open_folder"),
                     (2, "before"), (2, "after"), (2, "file"), (3, "range"), (3, "status"),
                     (13, "overlay"), (14, "layout"), (19, "progress")],
        "texts": ["title", "save_filter", "save_ext", "range_around", "range_marks", "no_rear",
                  "export_running", "export_exists", "export_cancelled", "export_failed",
                  "export_done"],
    },
    "prefs.xml": {
        "controls": [(0, "close"), (0, "save"), (0, "browse"), (2, "folder"), (2, "quota"),
                     (2, "gap"), (2, "braking"), (2, "acceleration"), (2, "cornering"),
                     (14, "speed_unit"), (3, "status")],
        "texts": ["title", "saved", "store_failed", "range_folder", "range_quota", "range_gap",
                  "range_braking", "range_acceleration", "range_cornering", "range_speed_unit"],
    },
    "search.xml": {
        "controls": [(0, "close"), (0, "find"), (13, "time_range"), (15, "from_date"),
                     (16, "from_time"), (15, "to_date"), (16, "to_time"), (14, "kind"),
                     (14, "moment"), (14, "place"), (2, "latitude"), (2, "longitude"),
                     (2, "radius"), (4, "results"), (3, "status")],
        "texts": ["title", "searching", "found", "found_none"],
    },
    "import.xml": {
        "controls": [(0, "close"), (0, "cancel"), (3, "files"), (3, "bytes"), (3, "speed"),
                     (3, "left"), (3, "current"), (3, "status"), (19, "progress")],
        "texts": ["title", "import_reading", "import_files", "import_bytes", "import_speed",
                  "import_left", "import_current", "import_done", "import_skipped_pruned",
                  "import_unreadable",
                  "import_failed"],
    },
    "open.xml": {
        "controls": [(0, "close"), (0, "select"), (0, "play"), (1, "file"), (1, "event"),
                     (4, "file_list"), (2, "dir")],
        "texts": ["title", "video_ext"],
    },
    "about.xml": {"controls": [(0, "close"), (3, "version")], "texts": ["title", "version_text"]},
    "setup.xml": {
        "controls": [(0, "close"), (0, "cancel"), (0, "save"), (0, "default"), (2, "ca_num"),
                     (13, "ti_save"), (15, "ti_date"), (16, "ti_time")]
        + [(14, n) for n in ("se_level", "ti_zone", "re_frame", "re_quality", "sp_volume",
                             "au_enable", "au_parking", "pa_slevel")],
        "texts": ["title", "app_title", "error_nousb"],
    },
    "map.xml": {"controls": [(0, "close"), (7, "trace_map")], "texts": ["title"]},
    "trip.xml": {"controls": [(0, "close"), (4, "figure_list"), (4, "moment_list")],
                 "texts": ["title", "figure_start", "figure_end", "figure_duration",
                           "figure_recordings", "figure_distance", "figure_top_speed",
                           "figure_average_speed", "figure_events", "moment_braking",
                           "moment_acceleration", "moment_cornering", "moment_event",
                           "trip_reading", "trip_none"]},
    "archive.xml": {"controls": [(0, "close"), (20, "archive_calendar"), (3, "archive_note"),
                                 (7, "archive_map")],
                    "texts": ["title", "archive_choose", "archive_none", "archive_day",
                              "archive_range"]},
    "auth.xml": {"controls": [(2, "pw"), (0, "ok"), (0, "change"), (0, "close"), (0, "cancel")],
                 "texts": ["title", "app_title", "check_string"]},
    "change.xml": {"controls": [(2, "pw"), (2, "n_pw"), (2, "c_pw"), (0, "change"),
                                (0, "close"), (0, "cancel")],
                   "texts": ["title", "app_title", "check_string"]},
    "set.xml": {"controls": [(2, "n_pw"), (2, "c_pw"), (0, "ok"), (0, "close"), (0, "cancel")],
                "texts": ["title", "app_title", "check_string"]},
}

# Camera values: how many list entries each settings field needs so that its factory default
# (and the demo card's value) is a valid index, after the field's offset is removed.
COMBO_DEFAULT_INDEX = {"se_level": 2, "re_frame": 1, "sp_volume": 4, "au_enable": 1,
                       "re_quality": 1, "ti_zone": 21, "au_parking": 1, "pa_slevel": 0}


def bitmap(name):
    """(width, height) of a 24-bit uncompressed bitmap in the skin folder, or None."""
    path = os.path.join(PICTURES, name)
    try:
        with open(path, "rb") as f:
            head = f.read(54)
    except OSError:
        fail(f"picture {name} is missing")
        return None
    if len(head) < 54 or head[:2] != b"BM":
        fail(f"picture {name} is not a bitmap file")
        return None
    width, height, _, depth, compression = struct.unpack_from("<iiHHI", head, 18)
    if depth != 24 or compression != 0:
        fail(f"picture {name} has {depth} bits per pixel, compression {compression}")
    return width, abs(height)


def control_rect(a):
    return tuple(int(a.get(k, "0")) for k in ("x", "y", "width", "height"))


def check_description(name, expect):
    root = parse(os.path.join(SOURCE, "descriptions", name))
    ra = attrs(root)
    size = (int(ra["width"]), int(ra["height"]))
    if "transcolor" not in ra:
        fail(f"{name}: the window is not shaped")
    background = bitmap(ra["src"])
    if background and background != size:
        fail(f"{name}: background {ra['src']} is {background}, the window {size}")
    if not any(attrs(a).get("name") == "drag" for a in children(root, "area")):
        fail(f"{name}: no drag area")

    texts = {attrs(t).get("name"): t["value"] for t in children(root, "text")}
    for key in expect["texts"]:
        if not texts.get(key):
            fail(f"{name}: text {key} is missing or empty")

    found = {}
    for c in children(root, "control"):
        a = attrs(c)
        kind = KINDS.get(a.get("type", "").lower(), 0)
        cname = a.get("name", "")
        collection = 0 if kind in BUTTONS else (10 if 10 <= kind <= 13 else
                                                (15 if kind in (15, 16) else kind))
        if (collection, cname) in found:
            fail(f"{name}: two controls named {cname} share one collection")
        found[(collection, cname)] = (kind, a, c)
        x, y, w, h = control_rect(a)
        # Top-level items are placed in the monitor rectangle: only left and top alignment
        # keeps them where the window is.
        align = a.get("align", "")
        if any(word in align for word in ("center", "right", "middle", "bottom")):
            fail(f"{name}: {cname} is aligned {align} to the monitor")
        if x < 0 or y < 0 or x + w > size[0] or y + h > size[1]:
            fail(f"{name}: {cname} ({x},{y},{w},{h}) lies outside the window")
        check_control(name, kind, cname, a, c, texts)

    for kind, cname in expect["controls"]:
        collection = 0 if kind in BUTTONS else (10 if 10 <= kind <= 13 else
                                                (15 if kind in (15, 16) else kind))
        entry = found.get((collection, cname))
        if entry is None or entry[0] != kind:
            fail(f"{name}: no control {cname} of kind {kind}")
    return root, texts, found


def check_control(name, kind, cname, a, c, texts):
    x, y, w, h = control_rect(a)
    if kind in BUTTONS:
        states = {attrs(s).get("type"): attrs(s).get("src") for s in children(c, "state")}
        if set(states) != {"normal", "hover", "click", "disable"}:
            fail(f"{name}: button {cname} has the states {sorted(states)}")
        sizes = {bitmap(src) for src in states.values() if src}
        if len(sizes) != 1 or (w, h) not in sizes:
            fail(f"{name}: button {cname} is {w}x{h}, its pictures {sizes}")
    elif kind == 6:
        channel = bitmap(attrs(children(c, "channel")[0])["src"])
        active = bitmap(attrs(children(c, "active")[0])["src"])
        thumb = bitmap(attrs(children(c, "thumb")[0])["src"])
        if "transcolor" not in a:
            fail(f"{name}: slider {cname} is drawn opaque")
        # The slider takes its channel's size, and the thumb is drawn at the top edge.
        if channel != (w, h) or active != channel or thumb is None or thumb[1] != h:
            fail(f"{name}: slider {cname} {w}x{h}: channel {channel}, active {active}, "
                 f"thumb {thumb}")
    elif kind == 5:
        number, unit = attrs(children(c, "number")[0]), attrs(children(c, "unit")[0])
        nw, nh, uw, uh = (int(number["width"]), int(number["height"]),
                          int(unit["width"]), int(unit["height"]))
        if bitmap(number["src"]) != (11 * nw, nh):
            fail(f"{name}: digit strip is not eleven {nw}x{nh} cells")
        if bitmap(unit["src"]) != (2 * uw, uh):
            fail(f"{name}: unit strip is not two {uw}x{uh} cells")
        if (w, h) != (3 * nw + uw, nh) or uh > nh:
            fail(f"{name}: speed gauge {w}x{h} does not fit three digits and the unit")
    elif kind == 7:
        if not a.get("src"):
            fail(f"{name}: map {cname} has no page")
        types = {}
        for image in children(c, "image"):
            ia = attrs(image)
            types[ia.get("type")] = bitmap(ia["src"])
        for need in ("background", "noconnect", "nogps"):
            if types.get(need) != (w, h):
                fail(f"{name}: map {cname} picture {need} is {types.get(need)}, the map {w}x{h}")
    elif kind == 18:
        # Every part has its picture; the cursor runs the timeline's height and the markers
        # fit above the bar (its top lies at two fifths of the height).
        parts = {(p["name"], attrs(p).get("type")): bitmap(attrs(p).get("src", ""))
                 for p in c["children"] if p["kind"] == 0 and p["name"] != "tooltip"}
        wanted = ([("bar", None), ("cursor", None)]
                  + [("segment", t) for t in ("normal", "event", "parking")]
                  + [("marker", t) for t in ("braking", "acceleration", "cornering", "event")])
        for part in wanted:
            if parts.get(part) is None:
                fail(f"{name}: timeline {cname} has no picture for {part}")
        cursor = parts.get(("cursor", None))
        if cursor and cursor[1] != h:
            fail(f"{name}: timeline cursor is {cursor}, the timeline {h} high")
        for t in ("braking", "acceleration", "cornering", "event"):
            marker = parts.get(("marker", t))
            if marker and marker[1] > h * 2 // 5:
                fail(f"{name}: timeline marker {t} {marker} does not fit above the bar")
    elif kind == 14:
        entries = children(c, "list")
        if cname in COMBO_DEFAULT_INDEX and len(entries) <= COMBO_DEFAULT_INDEX[cname]:
            fail(f"{name}: {cname} has {len(entries)} entries")
    elif kind == 17:
        views = [attrs(v) for v in children(c, "view")]
        if len(views) != 2 or a.get("separate", "").lower() != "true":
            fail(f"{name}: the player needs two views and separate graphs")
        for v in views:
            vx, vy, vw, vh = control_rect(v)
            if vx < 0 or vy < 0 or vx + vw > w or vy + vh > h:
                fail(f"{name}: view {v.get('name')} lies outside the player")
    elif kind == 4 and cname == "file_list":
        # One column per field the description names, among them the kind; without the text
        # kind, date and name.
        fields = (texts.get(f"{cname}_fields") or "kind date name").replace(",", " ").split()
        if "kind" not in fields:
            fail(f"{name}: list {cname} needs the kind field: {fields}")
        if len(children(c, "column")) != len(fields):
            fail(f"{name}: list {cname} has {len(children(c, 'column'))} columns for {fields}")


def check_layout(texts, video_ext):
    """The layout values read the demo camera's names the way the main window does."""
    number = lambda key: int(texts[key])
    front = "20260314_083000_F.mp4"
    year = front[number("year_start"):number("year_end") + 1]
    month = front[number("month_start"):number("month_end") + 1]
    day = front[number("day_start"):number("day_end") + 1]
    if (year, month, day) != ("2026", "03", "14"):
        fail(f"layout reads the date {year}-{month}-{day}")
    start, end = number("rear_start"), number("rear_end")
    rear = front[:start] + texts["rear_check"][:end - start + 1] + front[end + 1:]
    if rear != "20260314_083000_R.mp4":
        fail(f"layout names the rear file {rear}")
    if front[start:end + 1].upper() == texts["rear_check"].upper():
        fail("a front file is taken for a rear file")
    if front[start:end + 1] != texts["front_check"][:end - start + 1]:
        fail("the front marker does not match the camera's front file")
    for marker in ("event_check", "park_check"):
        if texts[marker] != texts[marker].upper():
            fail(f"{marker} is not upper case, so it never matches the upper-case path")
    kinds = {"/CARD/RECORD/NORMAL/" + front.upper(): 0, "/CARD/RECORD/EVENT/" + front.upper(): 1,
             "/CARD/RECORD/PARKING/" + front.upper(): 2}
    for path, kind in kinds.items():
        got = 2 if texts["park_check"] in path else (1 if texts["event_check"] in path else 0)
        if got != kind:
            fail(f"{path} is taken for kind {got}")
    if video_ext not in front or video_ext not in rear:
        fail(f"video_ext {video_ext} does not match the camera's file names")


def check_settings(pack_names):
    root = parse(os.path.join(BIN, "tark810.xml"))
    declared = {}

    def walk(node, path):
        for key in children(node, "key"):
            a = attrs(key)
            declared.setdefault((path + "\\" + key["value"]).lower(),
                                (a.get("type", "string").lower(), a.get("default", "")))
        for section in children(node, "section"):
            walk(section, path + "\\" + attrs(section).get("name", ""))

    walk(root, "")
    if not children(root, "company") or not children(root, "appliction"):
        fail("settings: company or application word missing")
    expected = {"\\model": ("string", "TARK-810"), "\\skin": ("string", "tark810.vrk"),
                "\\version": ("string", ""), "\\lastopen": ("string", ""),
                "\\signature": ("string", ""), "\\config\\volume": ("dword", "100"),
                "\\config\\brightness": ("dword", None), "\\config\\speedunit": ("dword", None),
                "\\trips\\gapseconds": ("dword", "10"),
                "\\trips\\brakingmillig": ("dword", "450"),
                "\\trips\\accelerationmillig": ("dword", "350"),
                "\\trips\\corneringmillig": ("dword", "400"),
                "\\archive\\folder": ("string", "~/Videos/TARK810"),
                "\\archive\\quotagb": ("dword", "0")}
    windows = ("viewer", "open", "about", "setup", "map", "auth", "change", "set", "trip")
    for window in windows:
        expected["\\xml\\" + window] = ("string", window + ".xml")
    for key, (kind, default) in expected.items():
        if key not in declared:
            fail(f"settings: {key} is not declared")
            continue
        if declared[key][0] != kind or (default is not None and declared[key][1] != default):
            fail(f"settings: {key} is {declared[key]}")
    for window in windows:
        if declared.get("\\xml\\" + window, ("", ""))[1] not in pack_names:
            fail(f"settings: the pack has no description for {window}")
    if os.path.basename(PACK) != declared.get("\\skin", ("", ""))[1]:
        fail("settings: \\Skin does not name the pack")


def contrast(first, second):
    """The contrast ratio of two "#RRGGBB" colours (WCAG 2)."""
    def luminance(colour):
        channels = [int(colour.strip()[i:i + 2], 16) / 255 for i in (1, 3, 5)]
        linear = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    light, dark = sorted((luminance(first), luminance(second)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def check_list_colours(texts):
    # Every text of the list must be readable where it is drawn: the playing row's over the
    # rows and over the selection, the others over their own background.
    pairs = [("list_current_color", "list_back_color"),
             ("list_current_color", "list_select_back_color"),
             ("list_text_color", "list_back_color"),
             ("list_select_text_color", "list_select_back_color")]
    for text, back in pairs:
        ratio = contrast(texts[text], texts[back])
        if ratio < 4.5:
            fail(f"viewer.xml: {text} on {back} has a contrast of {ratio:.2f}, below 4.5")


def main():
    listing = json.loads(tool("pack", "list", PACK))
    pack_names = set(listing["descriptions"])
    if listing["code"] != 0 or pack_names != set(WINDOWS):
        fail(f"pack: code {listing['code']}, descriptions {sorted(pack_names)}")
    if "map.html" not in listing["documents"]:
        fail("pack: no map page")
    for name, expect in WINDOWS.items():
        root, texts, _ = check_description(name, expect)
        # The pack must hold what the sources say (a stale pack means a missing dependency).
        packed = tool("pack", "show", PACK, name)
        with open(os.path.join(SOURCE, "descriptions", name), encoding="utf-8") as f:
            if packed.strip() != f.read().strip():
                fail(f"pack: {name} differs from its source")
        if name == "viewer.xml":
            viewer_texts = texts
        if name == "open.xml":
            video_ext = texts["video_ext"]
    check_layout(viewer_texts, video_ext)
    check_list_colours(viewer_texts)
    check_settings(pack_names)
    for message in failures:
        print("FAIL:", message)
    print(f"{len(WINDOWS)} descriptions checked, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
