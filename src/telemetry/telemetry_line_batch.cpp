/*
 * Packs the text of all lines into one string and keeps offsets instead of pointers, so entries
 * stay right when the string grows and moves.
 */
#include "telemetry/telemetry_line_batch.h"

void CTelemetryLineBatch::Add(int32_t timeMs, std::string_view line) {
    lines_.push_back(Entry{text_.size(), static_cast<uint32_t>(line.size()), timeMs});
    text_.append(line);
}

void CTelemetryLineBatch::AddLinesIn(std::string_view text, const TextLine* lines, size_t count) {
    const size_t base = text_.size();
    text_.append(text);
    const size_t first = lines_.size();
    lines_.resize(first + count);
    Entry* out = lines_.data() + first;
    for (size_t i = 0; i < count; ++i)
        out[i] =
            Entry{base + size_t(lines[i].text - text.data()), lines[i].length, lines[i].timeMs};
}

void CTelemetryLineBatch::Reserve(size_t lines, size_t bytes) {
    lines_.reserve(lines);
    text_.reserve(bytes);
}

// The view holds only until text_ next changes; `i` must be below Count().
std::string_view CTelemetryLineBatch::Line(size_t i) const {
    return std::string_view(text_.data() + lines_[i].start, lines_[i].length);
}
