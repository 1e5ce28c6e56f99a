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

// A part of the asked range that a clip leaves out because a recording in it is damaged: the
// damaged recording's part and all after it (or, for one before the readable part, all before
// it), so the clip has no holes. In ms counted from the start of the asked range.
struct ClipLeftOut {
    std::string recording;
    int64_t fromMs = 0;
    int64_t toMs = 0;
};

// The pieces of one exported file, in playing order.
struct ClipPlan {
    std::vector<ClipSegment> segments;
    // What of the asked range the pieces leave out, in the order of the range.
    std::vector<ClipLeftOut> leftOut = {};
    int64_t DurationMs() const;
};

// One sentence naming the damaged recordings and what of the range was left out; empty when
// nothing was.
std::string LeftOutSentence(const std::vector<ClipLeftOut>& leftOut);

// The length of a recording in ms; 0 or less when it cannot be read.
using RecordingDuration = std::function<int64_t(const std::string& path)>;

// Cuts [fromMs, toMs) out of `recordings` laid back to back, the times counted from the start
// of recordings[anchor] (negative times reach into the recordings before it, times past its end
// into the ones after). What lies before the first or after the last recording is left out.
// Durations are asked only of the recordings the range reaches. A recording that cannot be
// read ends the readable part: the range is cut where it begins (or, before the anchor, where
// it ends), and the plan says what was left out. False with one sentence in `error` when the
// range is reversed or holds no recording, or no readable one.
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
