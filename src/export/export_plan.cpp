/*
 * Turns a time range over consecutive recordings into the pieces to export, and parses and prints
 * the texts that go with it. PlanClipBetween converts two points into one range counted from the
 * earlier point's recording and passes it to PlanClip, which walks the recordings outwards from
 * that anchor. Lengths come from the caller's duration function, and a length of 0 or less ends
 * the walk in that direction.
 */
#include "export/export_plan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

struct LayoutName {
    ExportLayout layout;
    const char* name;
};

// Serves both directions of the name lookup, so a new layout needs one entry here and a larger
// array size.
constexpr std::array<LayoutName, 4> kLayoutNames = {{
    {ExportLayout::kFront, "front"},
    {ExportLayout::kRear, "rear"},
    {ExportLayout::kRearInset, "inset"},
    {ExportLayout::kSideBySide, "side-by-side"},
}};

// Returns false so that a caller can fail in one statement; a null `error` drops the text.
bool Fail(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
    return false;
}

// A run of digits as a number; nothing when empty or too long to be a time.
std::optional<int64_t> Digits(std::string_view text) {
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (char c : text) {
        // The cast matters: isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

const char* ExportLayoutName(ExportLayout layout) {
    for (const LayoutName& entry : kLayoutNames) {
        if (entry.layout == layout) {
            return entry.name;
        }
    }
    return "front";
}

std::optional<ExportLayout> ExportLayoutFromName(std::string_view name) {
    for (const LayoutName& entry : kLayoutNames) {
        if (name == entry.name) {
            return entry.layout;
        }
    }
    return std::nullopt;
}

bool LayoutNeedsRear(ExportLayout layout) {
    return layout != ExportLayout::kFront;
}

int64_t ClipPlan::DurationMs() const {
    int64_t total = 0;
    for (const ClipSegment& segment : segments) {
        total += segment.DurationMs();
    }
    return total;
}

// The anchor starts at 0 on the time line. With three recordings of 60000 ms, anchor 1 and the
// range -5000 to 70000, the pieces are [55000, 60000) of the first, [0, 60000) of the second and
// [0, 10000) of the third.
bool PlanClip(const std::vector<ClipRecording>& recordings, size_t anchor, int64_t fromMs,
              int64_t toMs, const RecordingDuration& duration, ClipPlan* plan, std::string* error) {
    plan->segments.clear();
    if (anchor >= recordings.size()) {
        return Fail(error, "There is no recording to export from.");
    }
    if (toMs <= fromMs) {
        return Fail(error, "The end of the range must come after its start.");
    }
    plan->leftOut.clear();
    std::string unreadable;
    // Keeps the first unreadable recording for the error text; without a duration function each
    // length counts as 0.
    auto lengthOf = [&](size_t i, int64_t* length) {
        *length = duration ? duration(recordings[i].front) : 0;
        if (*length <= 0 && unreadable.empty()) {
            unreadable = recordings[i].front;
        }
        return *length > 0;
    };
    auto add = [&](size_t i, int64_t start, int64_t length, std::vector<ClipSegment>* into) {
        // The part of [fromMs, toMs) that this recording, laid at `start`, covers.
        const int64_t in = std::max<int64_t>(fromMs - start, 0);
        const int64_t out = std::min<int64_t>(toMs - start, length);
        // False for a recording the walk passes on its way to the range, such as an anchor that
        // ends before fromMs.
        if (out > in) {
            into->push_back({recordings[i].front, recordings[i].rear, in, out});
        }
    };

    std::vector<ClipSegment> before;
    int64_t start = 0;
    // Walks backwards until the time line reaches fromMs, so it does nothing when fromMs is 0 or
    // more.
    for (size_t i = anchor; i > 0 && start > fromMs; --i) {
        int64_t length = 0;
        if (!lengthOf(i - 1, &length)) {
            // Its length is not known, so nothing before it has a place in the range.
            plan->leftOut.push_back({recordings[i - 1].front, 0, std::min(start, toMs) - fromMs});
            break;
        }
        start -= length;
        add(i - 1, start, length, &before);
    }
    // The pieces before the anchor were gathered last to first; reversing them restores playing
    // order.
    plan->segments.assign(before.rbegin(), before.rend());
    start = 0;
    for (size_t i = anchor; i < recordings.size() && start < toMs; ++i) {
        int64_t length = 0;
        if (!lengthOf(i, &length)) {
            plan->leftOut.push_back(
                {recordings[i].front, std::max(start, fromMs) - fromMs, toMs - fromMs});
            // Without this length the later recordings have no known start, so the rest of the
            // range goes into leftOut.
            break;
        }
        add(i, start, length, &plan->segments);
        start += length;
    }
    // No piece means no clip, so leftOut is emptied and the error alone tells what happened.
    if (plan->segments.empty()) {
        plan->leftOut.clear();
        return Fail(error, unreadable.empty()
                               ? "No recording lies in the range."
                               : "\"" + unreadable + "\" cannot be read as a recording.");
    }
    return true;
}

std::string LeftOutSentence(const std::vector<ClipLeftOut>& leftOut) {
    std::string sentence;
    for (const ClipLeftOut& part : leftOut) {
        char range[96];
        std::snprintf(range, sizeof range, "%.2f s to %.2f s",
                      static_cast<double>(part.fromMs) / 1000.0,
                      static_cast<double>(part.toMs) / 1000.0);
        sentence += (sentence.empty() ? "" : "; ") + ("\"" + part.recording) +
                    "\" is damaged, so the clip leaves out " + range + " of the range";
    }
    return sentence.empty() ? sentence : sentence + ".";
}

bool PlanClipBetween(const std::vector<ClipRecording>& recordings, ClipPoint a, ClipPoint b,
                     const RecordingDuration& duration, ClipPlan* plan, std::string* error) {
    // Emptied here as well, because the early returns below never reach PlanClip.
    plan->segments.clear();
    if (a.recording >= recordings.size() || b.recording >= recordings.size()) {
        return Fail(error, "There is no recording to export from.");
    }
    if (b.recording < a.recording || (b.recording == a.recording && b.ms < a.ms)) {
        std::swap(a, b);
    }
    // b counted from the start of a's recording: the lengths of the recordings in between.
    int64_t toMs = b.ms;
    for (size_t i = a.recording; i < b.recording; ++i) {
        // From 50000 ms in recording 0 to 10000 ms in recording 2, with lengths of 60000, toMs
        // becomes 10000 + 60000 + 60000 = 130000. PlanClip asks for these lengths again, so a slow
        // duration function is paid for twice.
        const int64_t length = duration ? duration(recordings[i].front) : 0;
        if (length <= 0) {
            return Fail(error, "\"" + recordings[i].front + "\" cannot be read as a recording.");
        }
        toMs += length;
    }
    return PlanClip(recordings, a.recording, a.ms, toMs, duration, plan, error);
}

// "-1:02.5" loses its sign, then its fraction (500 ms), leaving the fields 1 and 2, so 62 s; the
// sign is put back at the end over the whole, giving -62500.
std::optional<int64_t> ParseClipTime(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // The fraction belongs to the last field only.
    int64_t fractionMs = 0;
    if (const size_t dot = text.find('.'); dot != std::string_view::npos) {
        std::string_view fraction = text.substr(dot + 1);
        // Refuses "12." and also "1.2.3", whose fraction "2.3" is not all digits.
        if (fraction.empty() || fraction.size() > 3 || !Digits(fraction)) {
            return std::nullopt;
        }
        fractionMs = *Digits(fraction);
        // Pads to three places: "5" becomes 500 and "25" becomes 250.
        for (size_t k = fraction.size(); k < 3; ++k) {
            fractionMs *= 10;
        }
        text = text.substr(0, dot);
    }
    std::vector<int64_t> fields;
    for (;;) {
        const size_t colon = text.find(':');
        // Without a colon, substr takes the rest of the text. An empty field, as in "1::2" or an
        // empty text, ends the parse with nothing.
        const std::optional<int64_t> field = Digits(text.substr(0, colon));
        if (!field) {
            return std::nullopt;
        }
        fields.push_back(*field);
        if (colon == std::string_view::npos) {
            break;
        }
        text.remove_prefix(colon + 1);
    }
    if (fields.size() > 3) {
        return std::nullopt;
    }
    // Minutes and seconds after a colon stay below 60, as on a clock.
    for (size_t k = 1; k < fields.size(); ++k) {
        if (fields[k] >= 60) {
            return std::nullopt;
        }
    }
    int64_t seconds = 0;
    for (int64_t field : fields) {
        // The first field has no limit of 60, so "90" is 90 seconds and "90:00" is 90 minutes.
        seconds = seconds * 60 + field;
    }
    // Digits allows nine digits a field, so even the largest hour count stays near 3.6e15 ms and
    // fits in 64 bits.
    const int64_t ms = seconds * 1000 + fractionMs;
    return negative ? -ms : ms;
}
