#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What one read of a telemetry scan went past. The scan's limits count every line and every
// sample without a line, however many one read gives.
struct CTelemetryReadStep {
    uint64_t lines = 0;
    uint64_t samplesWithoutLine = 0;
    uint64_t failedReads = 0;  // reads that gave nothing (a reader of one line per call)
    bool ended = false;        // the track has no more lines
};

// Lines of one telemetry read, in the order they were read.
class CTelemetryLineBatch {
public:
    // A longer line is cut to this, as the scan's line buffer cuts it.
    static constexpr size_t kMaxLine = 1023;
    // A line that lies in a text of the caller's, and its time.
    struct TextLine {
        const char* text;
        uint32_t length;
        int32_t timeMs;
    };

    void Add(int32_t timeMs, std::string_view line);
    // Lines that all lie in `text` (the bytes between them with them): the text is copied once
    // for all of them.
    void AddLinesIn(std::string_view text, const TextLine* lines, size_t count);
    void Reserve(size_t lines, size_t bytes);
    size_t Count() const { return lines_.size(); }
    int32_t TimeMs(size_t i) const { return lines_[i].timeMs; }
    std::string_view Line(size_t i) const;

private:
    struct Entry {
        size_t start;  // in text_
        uint32_t length;
        int32_t timeMs;
    };
    std::vector<Entry> lines_;
    std::string text_;
};
