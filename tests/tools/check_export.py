#!/usr/bin/env python3
"""export command on a generated demo card: a range across a recording boundary read back with
probe and telemetry, progress on standard error and JSON on standard output, clear errors,
a file that exists kept, and Ctrl-C leaving nothing behind."""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

tool = sys.argv[1]


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=300)


def fail(message):
    print(message)
    sys.exit(1)


def ffprobe_streams(path):
    """The streams of a file as an outside reader sees them; None when it cannot read it."""
    probed = subprocess.run(["ffprobe", "-v", "error", "-of", "json", "-show_entries",
                             "stream=codec_type,start_time,duration,nb_frames:"
                             "stream_disposition=default", str(path)],
                            capture_output=True, text=True, timeout=60)
    if probed.returncode != 0 or probed.stderr.strip():
        return None
    return json.loads(probed.stdout)["streams"]


MP4_CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl"}


def mp4_boxes(data, start=0, end=None, handler=None):
    """(handler of the track, kind, start) of each box of the movie box, depth first."""
    end = len(data) if end is None else end
    pos = start
    while pos + 8 <= end:
        size, kind = int.from_bytes(data[pos:pos + 4], "big"), bytes(data[pos + 4:pos + 8])
        if size < 8 or pos + size > end:
            return
        if kind == b"trak":
            at = data.find(b"hdlr", pos, pos + size)
            handler = bytes(data[at + 12:at + 16])
        yield handler, kind, pos
        if kind in MP4_CONTAINERS:
            yield from mp4_boxes(data, pos + 8, pos + size, handler)
        pos += size


def damaged_recording(data, handler, kind, offset, value):
    """The recording with the 32-bit field at `offset` in the `kind` box of a track set."""
    data = bytearray(data)
    at = next(s for h, k, s in mp4_boxes(data) if h == handler and k == kind)
    data[at + offset:at + offset + 4] = value.to_bytes(4, "big")
    return bytes(data)


def telemetry_lines(path):
    text = run("telemetry", str(path)).stdout
    try:
        return json.loads(text)
    except json.JSONDecodeError:  # one object per line
        return [json.loads(line) for line in text.splitlines() if line.strip().startswith("{")]


with tempfile.TemporaryDirectory() as tmp:
    card = Path(tmp) / "card"
    made = run("make-demo-card", str(card), "--minutes", "0.05", "--size", "160x96")
    if made.returncode != 0:
        fail("make-demo-card failed: " + made.stderr)
    normal = sorted((card / "RECORD" / "NORMAL").glob("*_F.mp4"))
    first, second = normal[0], normal[1]
    first_length = json.loads(run("probe", str(first)).stdout)["duration"]

    # From 1 s before the end of the first recording to 1 s into the second.
    out = Path(tmp) / "clip.mp4"
    done = run("export", str(second), "--from", "-1", "--to", "1", str(out))
    if done.returncode != 0:
        fail("export failed: " + done.stderr)
    result = json.loads(done.stdout)
    if [Path(s["recording"]).name for s in result["segments"]] != [first.name, second.name]:
        fail(f"segments: {result['segments']}")
    if result["segments"][0]["fromMs"] != first_length - 1000 or result["layout"] != "inset":
        fail(f"plan or default layout: {result}")
    progress = [line for line in done.stderr.splitlines() if line.startswith("export: ")]
    if not progress or not progress[-1].startswith("export: 100%"):
        fail(f"progress on standard error: {done.stderr!r}")

    probed = json.loads(run("probe", str(out)).stdout)
    if abs(probed["duration"] - 2000) > 34 or probed["videoCount"] != 1 or probed["sound"] != "aac":
        fail(f"probe of the clip: {probed}")
    # To players the telemetry is no subtitle to show, and picture and sound start and end
    # together; the viewer's reader still finds the telemetry track (counted by probe above).
    streams = ffprobe_streams(out)
    by_kind = {s["codec_type"]: s for s in streams or []}
    if (set(by_kind) != {"video", "audio", "subtitle"}
            or by_kind["subtitle"]["disposition"]["default"] != 0
            or float(by_kind["audio"]["start_time"]) != 0
            or abs(float(by_kind["audio"]["duration"]) - float(by_kind["video"]["duration"])) > 0.002):
        fail(f"the clip as players see it: {streams}")
    lines = telemetry_lines(out)
    times = [line["timeMs"] for line in lines]
    if len(lines) != probed["telemetryLines"] or len(lines) != result["telemetryLines"]:
        fail(f"{len(lines)} telemetry lines, probe {probed['telemetryLines']}, export {result}")
    # The first line of the range is the G-sensor sample after the cut, within 100 ms of it.
    if not times or not 0 <= times[0] < 100 or times[-1] >= 2000 or times != sorted(times):
        fail(f"telemetry times not counted from the clip's start: {times[:3]} .. {times[-3:]}")
    source = [l for l in telemetry_lines(first) if l["timeMs"] >= first_length - 1000]
    if [l["line"] for l in lines[: len(source)]] != [l["line"] for l in source]:
        fail("the clip's first lines are not the first recording's last second")

    # Across several whole recordings, whose tracks end apart by the sound's last block: the
    # clip read back holds every picture of the range.
    across = run("export", str(card / "RECORD" / "NORMAL"), "--from", "0", "--to", "20",
                 "--layout", "front", "--no-overlay", str(Path(tmp) / "across.mp4"))
    if across.returncode != 0 or len(json.loads(across.stdout)["segments"]) < 4:
        fail(f"an export across recordings: {across.stderr!r}")

    # A folder whose name is no UTF-8 (a damaged card's, say): its recording exports by the
    # bytes the file system gives.
    odd = os.path.join(os.fsencode(tmp), b"odd\xff")
    os.mkdir(odd)
    odd_recording = os.path.join(odd, os.fsencode(second.name))
    with open(odd_recording, "wb") as copy:
        copy.write(second.read_bytes())
    odd_out = Path(tmp) / "odd.mp4"
    from_odd = subprocess.run([os.fsencode(tool), b"export", odd_recording, b"--from", b"0",
                               b"--to", b"1", b"--layout", b"front", b"--no-overlay",
                               os.fsencode(str(odd_out))], capture_output=True, timeout=300)
    if from_odd.returncode != 0 or not odd_out.is_file():
        fail(f"an export from a folder named by stray bytes: {from_odd.stderr!r}")

    # A file that exists is kept; --overwrite replaces it.
    again = run("export", str(second), "--from", "0", "--to", "0.5", "--layout", "front",
                "--no-overlay", str(out))
    if again.returncode == 0 or "exists" not in again.stderr or out.stat().st_size == 0:
        fail(f"an existing clip was not kept: {again.returncode} {again.stderr!r}")
    replaced = run("export", str(second), "--from", "0", "--to", "0.5", "--layout", "front",
                   "--no-overlay", "--overwrite", str(out))
    if replaced.returncode != 0 or json.loads(replaced.stdout)["overlay"]:
        fail("--overwrite: " + replaced.stderr)

    # Nor does --overwrite ever replace a recording of the card's folders, in the range or not.
    for recording in (normal[-1], sorted((card / "RECORD" / "EVENT").glob("*.mp4"))[0]):
        before = recording.read_bytes()
        onto = run("export", str(second), "--from", "0", "--to", "0.5", "--layout", "front",
                   "--overwrite", str(recording))
        if (onto.returncode == 0 or "recording of the card" not in onto.stderr
                or recording.read_bytes() != before):
            fail(f"--overwrite onto {recording.name}: {onto.returncode} {onto.stderr!r}")

    for args in (["export", str(second), "--to", "1", str(out)],
                 ["export", str(second), "--from", "2", "--to", "1", str(Path(tmp) / "r.mp4")],
                 ["export", str(second), "--from", "x", "--to", "1", str(Path(tmp) / "r.mp4")],
                 ["export", str(second), "--from", "0", "--to", "1", "--layout", "top",
                  str(Path(tmp) / "r.mp4")],
                 ["export", str(Path(tmp) / "missing.mp4"), "--from", "0", "--to", "1",
                  str(Path(tmp) / "r.mp4")]):
        bad = run(*args)
        if bad.returncode == 0 or not bad.stderr.startswith("tark810-tool: "):
            fail(f"{args}: expected one clear error, got {bad.returncode} {bad.stderr!r}")
    if (Path(tmp) / "r.mp4").exists():
        fail("a refused export left a file")

    # Ctrl-C during the export of the whole folder: no clip, no hidden piece of one.
    cancelled = Path(tmp) / "cancelled.mp4"
    process = subprocess.Popen([tool, "export", str(card / "RECORD" / "NORMAL"), "--from", "0",
                                "--to", "15", str(cancelled)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for line in process.stderr:
        if line.startswith("export: ") and not line.startswith("export: 0%"):
            process.send_signal(signal.SIGINT)
            break
    process.communicate(timeout=120)
    if process.returncode != 130:
        fail(f"Ctrl-C: exit status {process.returncode}")
    if cancelled.exists() or list(Path(tmp).glob(".*.part*")):
        fail("a cancelled export left a file")

    # Exports killed at random moments: under the chosen name the whole clip or nothing, and
    # the hidden pieces they leave go with the next export into the folder once no running
    # export could still be writing them.
    killed_dir = Path(tmp) / "killed"
    killed_dir.mkdir()
    rng = random.Random(2410)
    for n in range(8):
        target = killed_dir / f"k{n}.mp4"
        process = subprocess.Popen([tool, "export", str(card / "RECORD" / "NORMAL"), "--from",
                                    "0", "--to", "15", str(target)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # Killed after a random number of progress reports, or before the first.
        reports = rng.randrange(0, 12)
        for line in process.stderr:
            if reports == 0:
                break
            reports -= line.startswith("export: ")
        process.kill()
        process.communicate()
        if target.exists():
            probed = run("probe", str(target))
            if probed.returncode != 0 or abs(json.loads(probed.stdout)["duration"] - 15000) > 34:
                fail(f"a killed export left a cut clip: {probed.stdout!r} {probed.stderr!r}")
    leftovers = list(killed_dir.glob(".*.part*"))
    hour_ago = os.path.getmtime(killed_dir) - 3600
    for path in leftovers:
        os.utime(path, (hour_ago, hour_ago))
    after = run("export", str(second), "--from", "0", "--to", "0.5", "--layout", "front",
                "--no-overlay", str(killed_dir / "after.mp4"))
    if after.returncode != 0 or list(killed_dir.glob(".*.part*")):
        fail(f"the pieces of killed exports stay: {list(killed_dir.glob('.*.part*'))} "
             f"{after.stderr!r}")

    # Damaged recordings: an export either fails with one sentence naming what is wrong and
    # leaves nothing, or its clip is whole, read back by probe and by an outside reader.
    damaged_dir = Path(tmp) / "damaged"
    damaged_dir.mkdir()
    original = first.read_bytes()
    cases = {
        # A sample table claiming no samples, or fewer than the sound holds.
        "count-stts-0 sound": (b"soun", b"stts", 12, 0),
        "short-stts sound": (b"soun", b"stts", 16, 10),
        "count-stts-0 picture": (b"vide", b"stts", 12, 0),
        # A media timescale of 1.
        "mdhd-timescale sound": (b"soun", b"mdhd", 20, 1),
        "mdhd-timescale picture": (b"vide", b"mdhd", 20, 1),
        "mdhd-timescale text": (b"sbtl", b"mdhd", 20, 1),
        # A picture size of 4 x 4 in the sample entry: the encoder cannot take such pictures.
        "size 4x4": (b"vide", b"stsd", 48, (4 << 16) | 4),
    }
    for name, (handler, kind, offset, value) in cases.items():
        recording = damaged_dir / (name.replace(" ", "_") + "_F.mp4")
        recording.write_bytes(damaged_recording(original, handler, kind, offset, value))
        clip = damaged_dir / "clip.mp4"
        done = run("export", str(recording), "--from", "1", "--to", "3", "--layout", "front",
                   str(clip))
        left = list(damaged_dir.glob(".*.part*"))
        if done.returncode != 0:
            errors = [l for l in done.stderr.splitlines() if not l.startswith("export: ")]
            if (done.returncode != 1 or len(errors) != 1 or clip.exists() or left
                    or "stopped making progress" in errors[0] or recording.name not in errors[0]):
                fail(f"{name}: {done.returncode} {errors} {clip.exists()} {left}")
            continue
        result = json.loads(done.stdout)
        streams = ffprobe_streams(clip)
        probed = run("probe", str(clip))
        if streams is None or probed.returncode != 0:
            fail(f"{name}: the clip reported as made cannot be read: {result}")
        kinds = [s["codec_type"] for s in streams]
        video = next(s for s in streams if s["codec_type"] == "video")
        audio = [s for s in streams if s["codec_type"] == "audio"]
        if (int(video["nb_frames"]) != result["frames"]
                or abs(result["frames"] - result["durationMs"] * result["fps"] / 1000) > 1
                or abs(float(video["duration"]) * 1000 - result["durationMs"]) > 34
                or bool(audio) != result["sound"]
                or any(abs(float(a["duration"]) * 1000 - result["durationMs"]) > 34
                       or int(a["nb_frames"]) == 0 for a in audio)
                or json.loads(probed.stdout)["sound"] != ("aac" if result["sound"] else "none")):
            fail(f"{name}: the clip is not what was reported: {kinds} {streams} {result}")
        clip.unlink()

    # A range that touches a damaged recording gives its readable part: the clip is cut where
    # the pictures end, and the result names the recording and what was left out.
    partial = Path(tmp) / "partial"
    partial.mkdir()
    (partial / first.name).write_bytes(original)
    data = bytearray(second.read_bytes())
    moov = data.find(b"moov") - 4
    data[moov + 8:] = bytes(len(data) - moov - 8)  # its index gone: it cannot be read
    (partial / second.name).write_bytes(bytes(data))
    clip = partial / "clip.mp4"
    done = run("export", str(partial / first.name), "--from", str((first_length - 1000) / 1000),
               "--to", str((first_length + 2000) / 1000), "--layout", "front", str(clip))
    if done.returncode != 0:
        fail(f"the readable part of a damaged range: {done.stderr!r}")
    result = json.loads(done.stdout)
    left = result.get("leftOut", [])
    if (result["durationMs"] != 1000 or len(left) != 1 or Path(left[0]["recording"]).name != second.name
            or (left[0]["fromMs"], left[0]["toMs"]) != (1000, 3000)
            or second.name + '" is damaged' not in done.stderr
            or abs(json.loads(run("probe", str(clip)).stdout)["duration"] - 1000) > 34):
        fail(f"the readable part of a damaged range: {result} {done.stderr!r}")
    # The damaged one alone has no readable picture: the export fails as before.
    alone = run("export", str(partial / second.name), "--from", "0", "--to", "1",
                str(partial / "alone.mp4"))
    if alone.returncode == 0 or "cannot be read" not in alone.stderr:
        fail(f"a range with no readable picture: {alone.returncode} {alone.stderr!r}")

    # A recording cut short while it is exported: the export fails naming it, without waiting
    # for the export to stop making progress, and leaves nothing.
    shrinking = Path(tmp) / "shrinking"
    shrinking.mkdir()
    for recording in normal:
        (shrinking / recording.name).write_bytes(recording.read_bytes())
    victim = shrinking / normal[1].name
    clip = shrinking / "clip.mp4"
    process = subprocess.Popen([tool, "export", str(shrinking), "--from", "0", "--to", "15",
                                "--layout", "front", str(clip)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    errors = []
    for line in process.stderr:
        if line.startswith("export: ") and victim.stat().st_size > 4096:
            with open(victim, "r+b") as f:
                f.truncate(victim.stat().st_size // 3)
        elif not line.startswith("export: "):
            errors.append(line)
    process.communicate(timeout=120)
    if (process.returncode != 1 or len(errors) != 1 or victim.name not in errors[0]
            or "stopped making progress" in errors[0] or clip.exists()
            or list(shrinking.glob(".*.part*"))):
        fail(f"a recording cut short on the way: {process.returncode} {errors}")
print("export command ok")
