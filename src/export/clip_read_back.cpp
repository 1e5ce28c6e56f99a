/*
 * Finishes a written clip in place and then judges the result against what its export counted. The
 * first reading of the index yields the sound's lead-in and the places to patch; a second one,
 * after the patches, feeds the track checks. The viewer's own probe and telemetry reader then go
 * over the same file. An unreadable index or a failed patch ends it at once, while later findings
 * are gathered into one sentence.
 */
#include "export/clip_read_back.h"

#include <gst/gst.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "export/clip_file_index.h"
#include "export/recording_streams.h"
#include "playback/recording_source.h"
#include "telemetry/telemetry_track_reader.h"

std::string MarkAndCheckClip(const std::string& path, const ClipExpectation& expected) {
    const std::string unreadable = "The written clip cannot be read back: ";
    std::optional<ClipFileIndex> index = ReadClipFileIndex(path);
    if (!index) {
        return unreadable + "it has no movie index.";
    }
    ClipFileMarks marks;
    marks.clipMs = expected.durationMs;
    const ClipTrackIndex* sound = index->Track("soun");
    const int64_t soundSamples = expected.soundSamples;
    if (sound != nullptr && sound->timescale != 0) {
        // What the encoder wrote beyond the samples it was given came before them.
        const uint64_t given =
            gst_util_uint64_scale_int(static_cast<guint64>(soundSamples),
                                      static_cast<gint>(sound->timescale), expected.audioRate);
        // Compared before subtracting, since the difference of unsigned values would wrap when the
        // track is shorter than what was given.
        marks.soundLeadIn = sound->mediaDuration > given ? sound->mediaDuration - given : 0;
    }
    if (!ApplyClipFilePatches(path, PlanClipFileMarks(*index, marks))) {
        return unreadable + std::strerror(errno) + ".";
    }
    // Read again so that the checks see the patched fields, such as the sound's new edit start.
    // This replaces the tracks `sound` points into, so it is looked up afresh below.
    index = ReadClipFileIndex(path);
    if (!index) {
        return unreadable + "it has no movie index.";
    }

    // Within a frame, as a player counts the clip's length.
    const int64_t frameMs = (1000 * expected.fpsDenominator + expected.fpsNumerator - 1) /
                            std::max(expected.fpsNumerator, 1);
    // Within a frame of the clip's end, less what the last recording's track ends short.
    auto near = [&](int64_t ms, int64_t shortNs) {
        return ms <= expected.durationMs + frameMs &&
               ms >= expected.durationMs - frameMs - shortNs / static_cast<int64_t>(GST_MSECOND);
    };
    auto seconds = [](int64_t ms) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(ms) / 1000.0);
        return std::string(text);
    };
    std::vector<std::string> missing;
    const int64_t frames = expected.frames;
    const int64_t expectedFrames = expected.expectedFrames;
    const ClipTrackIndex* video = index->Track("vide");
    if (video == nullptr || video->sampleEntries == 0 || video->samples == 0) {
        missing.emplace_back("it has no picture track");
    } else {
        // A frame may round away at each piece's ends.
        if (static_cast<int64_t>(video->samples) != frames ||
            std::llabs(static_cast<int64_t>(video->samples) - expectedFrames) >
                static_cast<int64_t>(expected.pieces)) {
            missing.push_back("it holds " + std::to_string(video->samples) + " of its " +
                              std::to_string(expectedFrames) + " pictures");
        } else if (!near(video->MediaMs(), expected.pictureTailShortNs)) {
            missing.push_back("its pictures last " + seconds(video->MediaMs()) + " of " +
                              seconds(expected.durationMs));
        }
    }
    sound = index->Track("soun");
    if (expected.sound) {
        if (sound == nullptr || sound->sampleEntries == 0 || sound->samples == 0) {
            missing.emplace_back("its sound track holds no sound");
        } else {
            // What is heard after the edit skips the lead-in: 481024 less 1024 in a timescale of
            // 48000 is 10000 ms. An edit that starts at or past the media's end counts as no
            // sound.
            const int64_t soundMs = sound->mediaDuration > sound->editMediaStart
                                        ? sound->ToMs(sound->mediaDuration - sound->editMediaStart)
                                        : 0;
            if (!near(soundMs, expected.soundTailShortNs)) {
                missing.push_back("its sound lasts " + seconds(soundMs) + " of " +
                                  seconds(expected.durationMs));
            }
        }
    } else if (sound != nullptr) {
        missing.emplace_back("it has a sound track the recordings have not");
    }
    // Found by its sample entry, because the patches change this track's handler.
    const ClipTrackIndex* text = index->TrackOf("tx3g");
    if (expected.telemetryLines > 0 && (text == nullptr || text->samples == 0)) {
        missing.emplace_back("its telemetry track is missing");
    }

    // The viewer's own reader: the streams it offers and the length it shows.
    RecordingLayout layout;
    if (!CRecordingSource::Probe(path, kRecordingProbeTimeoutMs, &layout)) {
        missing.emplace_back("the viewer cannot read it");
    } else {
        if (layout.videoCount != 1) {
            missing.push_back("the viewer finds " + std::to_string(layout.videoCount) +
                              " picture tracks in it");
        }
        if ((layout.sound == RecordingSound::kAac) != expected.sound) {
            missing.emplace_back(expected.sound ? "the viewer finds no sound in it"
                                                : "the viewer finds sound in it");
        }
        if (expected.telemetryLines > 0 && StreamNamed(layout, "Telemetry 1") == nullptr) {
            missing.emplace_back("the viewer finds no telemetry track in it");
        }
        // No tail allowance here: the length the viewer shows must be within a frame of the plan,
        // even where a track ends short.
        if (!near(layout.durationMs, 0)) {
            missing.push_back("the viewer shows it " + seconds(layout.durationMs) + " long");
        }
    }
    if (expected.telemetryLines > 0) {
        CTelemetryTrackReader reader;
        size_t read = 0;
        if (reader.OpenFile(path)) {
            char line[1024];
            for (;;) {
                // Set anew for each call, as the reader gets a pointer to the size and may change
                // it.
                int size = sizeof line, timeMs = 0;
                const int got = reader.ReadLine(line, &size, &timeMs);
                if (got == CTelemetryTrackReader::kLine) {
                    ++read;
                } else if (got != CTelemetryTrackReader::kSampleWithoutLine) {
                    // The end and an error both stop the count, so a track that breaks off shows
                    // up as too few lines. A file that does not open counts as 0.
                    break;
                }
            }
        }
        if (read != expected.telemetryLines) {
            missing.push_back("it gives " + std::to_string(read) + " of its " +
                              std::to_string(expected.telemetryLines) + " telemetry lines");
        }
    }
    if (missing.empty()) {
        return {};
    }
    std::string sentence = "The written clip is not whole: ";
    for (size_t i = 0; i < missing.size(); ++i) {
        sentence += (i == 0 ? "" : "; ") + missing[i];
    }
    return sentence + ".";
}
