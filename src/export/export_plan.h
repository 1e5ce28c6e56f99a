#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the channels of an exported clip share its picture.
enum class ExportLayout {
    kFront,       // the front camera alone
    kRear,        // the rear camera alone
    kRearInset,   // the rear camera small inside the front picture, where the viewer shows it
    kSideBySide,  // front on the left, rear on the right, at the same height
};

// "front", "rear", "inset", "side-by-side".
const char* ExportLayoutName(ExportLayout layout);
std::optional<ExportLayout> ExportLayoutFromName(std::string_view name);
bool LayoutNeedsRear(ExportLayout layout);

// One recording of a run of consecutive recordings (the camera cuts a drive into pieces of a
// fixed length; played one after another they make the drive).
struct ClipRecording {
    std::string front;  // the recording's file
    std::string rear;   // its rear-channel file; empty when there is none as a file of its own
};

// A piece of a clip: [inMs, outMs) of one recording, in ms from the recording's start.
struct ClipSegment {
    std::string front;
    std::string rear;
    int64_t inMs = 0;
    int64_t outMs = 0;
    int64_t DurationMs() const { return outMs - inMs; }
};

// The pieces of one exported file, in playing order.
struct ClipPlan {
    std::vector<ClipSegment> segments;
    int64_t DurationMs() const;
};

// The length of a recording in ms; 0 or less when it cannot be read.
using RecordingDuration = std::function<int64_t(const std::string& path)>;

// Cuts [fromMs, toMs) out of `recordings` laid back to back, the times counted from the start
// of recordings[anchor] (negative times reach into the recordings before it, times past its end
// into the ones after). What lies before the first or after the last recording is left out.
// Durations are asked only of the recordings the range reaches. False with one sentence in
// `error` when the range is reversed or holds no recording, or a recording it needs cannot be
// read.
bool PlanClip(const std::vector<ClipRecording>& recordings, size_t anchor, int64_t fromMs,
              int64_t toMs, const RecordingDuration& duration, ClipPlan* plan, std::string* error);

// A moment of a run of recordings: a time of one of them (which may lie before its start or
// past its end, reaching into its neighbours).
struct ClipPoint {
    size_t recording = 0;
    int64_t ms = 0;
};

// PlanClip between two moments given in any order, such as the in and out marks set while
// playing different recordings.
bool PlanClipBetween(const std::vector<ClipRecording>& recordings, ClipPoint a, ClipPoint b,
                     const RecordingDuration& duration, ClipPlan* plan, std::string* error);

// A time as a person types it: seconds ("12", "12.5"), "m:ss" or "h:mm:ss", each with an
// optional fraction and a leading "-" for times before the start. In ms; nothing for other text.
std::optional<int64_t> ParseClipTime(std::string_view text);
