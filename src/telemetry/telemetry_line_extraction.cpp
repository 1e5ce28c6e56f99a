#include "telemetry/telemetry_line_extraction.h"

void CTelemetryBatchOutput::Take(const CTelemetryLineBatch::TextLine* lines, size_t count) {
    if (count == 0)
        return;
    size_t first = 0;
    const char* start = lines[0].text;
    const char* end = start + lines[0].length;
    for (size_t i = 1; i < count; ++i) {
        const char* text = lines[i].text;
        // Before the text so far or far behind it, or making it too long: a text of its own.
        if (size_t(text - end) > kJoinGap || size_t(text + lines[i].length - start) > maxText_) {
            batch_->AddLinesIn(std::string_view(start, size_t(end - start)), lines + first,
                               i - first);
            first = i;
            start = text;
        }
        end = text + lines[i].length;
    }
    batch_->AddLinesIn(std::string_view(start, size_t(end - start)), lines + first, count - first);
    room_ -= count;
}
