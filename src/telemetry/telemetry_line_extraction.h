#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "telemetry/telemetry_line_batch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The telemetry lines in a timed-text sample's text, and where the lines found go: into a
// batch, or one line into a caller's buffer. A line ends at LF; it is handed out as a C
// string, so it ends at its first NUL too (the rest up to the LF is dropped); trailing CRs are
// cut and empty lines skipped.

// The first LF or NUL in [p, end), or end. Bytes from `readable` on may be read (the text
// holding p); none outside them is.
inline const char* FindTelemetryLineBreak(const char* p, const char* end, const char* readable) {
#if defined(__SSE2__)
    // Sixteen bytes a step: lines of a few dozen characters take one or two.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    auto breaks = [&](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, nul))));
    };
    for (; end - p > 32; p += 16) {
        if (const unsigned found = breaks(p))
            return p + __builtin_ctz(found);
    }
    if (end - p > 16) {
        // Two steps, the second ending with the text: the bytes both see hold no break.
        if (const unsigned found = breaks(p))
            return p + __builtin_ctz(found);
        const unsigned found = breaks(end - 16);
        return found ? end - 16 + __builtin_ctz(found) : end;
    }
    if (p < end && end - readable >= 16) {
        // The last few bytes through one step that ends with the text; those before p are
        // left out of its answer.
        const char* last = end - 16;
        const unsigned found = breaks(last) >> (p - last);
        return found ? p + __builtin_ctz(found) : end;
    }
#else
    (void)readable;
#endif
    while (p < end && *p != '\n' && *p != '\0')
        ++p;
    return p;
}

// Where a line of a text ends (its trailing CRs cut) and where the line after it starts.
struct CTelemetryLineSplit {
    const char* end;
    const char* next;
};
// The line at p in [p, end), a text that starts at `text`.
inline CTelemetryLineSplit SplitTelemetryLine(const char* p, const char* end, const char* text) {
    const char* lineEnd = FindTelemetryLineBreak(p, end, text);
    const char* next = lineEnd < end ? lineEnd + 1 : end;
    if (lineEnd < end && *lineEnd == '\0') {
        const void* lf = std::memchr(lineEnd, '\n', size_t(end - lineEnd));
        next = lf ? static_cast<const char*>(lf) + 1 : end;
    }
    while (lineEnd > p && lineEnd[-1] == '\r')
        --lineEnd;
    return {lineEnd, next};
}

// Lines into a batch: the lines found lie in the buffer, and those close together there (the
// lines of one sample, or the samples of a chunk one after the other) are copied in one piece.
class CTelemetryBatchOutput {
public:
    // `maxText`: the most bytes copied in one piece.
    CTelemetryBatchOutput(CTelemetryLineBatch* batch, size_t maxLines, size_t maxText)
        : batch_(batch), room_(maxLines), maxText_(maxText) {}

    size_t Room() const { return room_; }
    static size_t MaxLine() { return CTelemetryLineBatch::kMaxLine; }
    void Take(const CTelemetryLineBatch::TextLine* lines, size_t count);

private:
    static constexpr size_t kJoinGap = 64;
    CTelemetryLineBatch* batch_;
    size_t room_;
    size_t maxText_;
};

// One line into the caller's buffer.
class CTelemetryOneLineOutput {
public:
    CTelemetryOneLineOutput(char* buffer, int capacity)
        : buffer_(buffer), capacity_(size_t(capacity)) {}

    size_t Room() const { return given_ ? 0 : 1; }
    size_t MaxLine() const { return capacity_ - 1; }
    void Take(const CTelemetryLineBatch::TextLine* lines, size_t count) {
        if (count == 0)
            return;
        std::memcpy(buffer_, lines[0].text, lines[0].length);
        buffer_[lines[0].length] = '\0';
        length_ = lines[0].length;
        timeMs_ = lines[0].timeMs;
        given_ = true;
    }
    size_t Length() const { return length_; }
    int32_t TimeMs() const { return timeMs_; }

private:
    char* buffer_;
    size_t capacity_;
    bool given_ = false;
    size_t length_ = 0;
    int32_t timeMs_ = 0;
};
