#include "telemetry/telemetry_line_extraction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "telemetry/telemetry_track_reader.h"
#include "text_track_movie.h"

namespace {

// The first LF or NUL the plain way, byte after byte.
size_t PlainBreak(const std::string& text, size_t from) {
    size_t i = from;
    while (i < text.size() && text[i] != '\n' && text[i] != '\0')
        ++i;
    return i;
}

// Every length a sample's text may have around the sixteen-byte steps, with a break (LF or NUL)
// at every place or none, searched from every start within the first steps: the found break
// is the first one.
TEST(TelemetryLineExtraction, FindsTheFirstBreakAtEveryPlace) {
    for (const char brk : {'\n', '\0'}) {
        for (size_t length = 0; length <= 70; ++length) {
            for (size_t at = 0; at <= length; ++at) {
                std::string text(length, 'x');
                if (at < length)
                    text[at] = brk;
                // A second break further on must not be found instead.
                if (at + 5 < length)
                    text[at + 5] = brk == '\n' ? '\0' : '\n';
                for (size_t from = 0; from <= std::min<size_t>(length, 20); ++from) {
                    const char* found = FindTelemetryLineBreak(
                        text.data() + from, text.data() + text.size(), text.data());
                    EXPECT_EQ(size_t(found - text.data()), PlainBreak(text, from))
                        << "length " << length << " break at " << at << " from " << from;
                }
            }
        }
    }
}

// A line ends at LF or at its first NUL (the rest up to the LF is dropped), without its
// trailing CRs; the next line starts after the LF.
TEST(TelemetryLineExtraction, SplitsALineAtItsEnd) {
    struct Case {
        std::string text;
        std::string line;
        size_t next;
    } cases[] = {
        {"abc", "abc", 3},
        {"abc\ndef", "abc", 4},
        {"abc\r\r\ndef", "abc", 6},
        {std::string("ab\0cd\nef", 8), "ab", 6},
        {std::string("ab\0cd", 5), "ab", 5},
        {"\r\n", "", 2},
        {"\n", "", 1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const char* text = c.text.data();
        const CTelemetryLineSplit split = SplitTelemetryLine(text, text + c.text.size(), text);
        EXPECT_EQ(std::string(text, split.end), c.line) << c.text;
        EXPECT_EQ(size_t(split.next - text), c.next) << c.text;
    }
}

// Lines close together in one text are copied into the batch in one piece; a line far behind
// or one that would make the piece too long starts a piece of its own. Either way the batch
// holds each line and its time.
TEST(TelemetryLineExtraction, BatchOutputKeepsEveryLineWhereverItLies) {
    const std::string text = "one\ntwo\n" + std::string(200, ' ') + "three\nfour";
    const char* t = text.data();
    const size_t three = text.find("three");
    const size_t four = text.find("four");
    const CTelemetryLineBatch::TextLine found[] = {
        {t, 3, 10}, {t + 4, 3, 20}, {t + three, 5, 30}, {t + four, 4, 40}};
    for (const size_t maxText : {size_t(1) << 20, size_t(8)}) {
        CTelemetryLineBatch batch;
        CTelemetryBatchOutput out(&batch, 10, maxText);
        out.Take(found, 4);
        EXPECT_EQ(out.Room(), 6u);
        ASSERT_EQ(batch.Count(), 4u) << maxText;
        const std::pair<int, std::string> expected[] = {
            {10, "one"}, {20, "two"}, {30, "three"}, {40, "four"}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(batch.TimeMs(i), expected[i].first);
            EXPECT_EQ(batch.Line(i), expected[i].second) << maxText;
        }
    }
}

TEST(TelemetryTrackReader, SplitsSamplesIntoLinesAndSkipsEmptyOnes) {
    MovieSpec spec;
    spec.samples = {{"[X:+0.01 Y:-0.50 Z:+0.00]", 100}, {"", 100},
                    {"first\r\nsecond\n\n", 100},       {std::string("padded\0\0", 8), 100},
                    {std::string("cut\0tail", 8), 100}, {"last", 100}};
    const std::string movie = MakeMovie(spec);
    CTelemetryTrackReader reader;
    ASSERT_TRUE(reader.OpenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size()));
    EXPECT_EQ(ReadAll(reader), (Lines{{0, "[X:+0.01 Y:-0.50 Z:+0.00]"},
                                      {200, "first"},
                                      {200, "second"},
                                      {300, "padded"},
                                      {400, "cut"},
                                      {500, "last"}}));
}

TEST(TelemetryTrackReader, CutsLongLinesAndRefusesBadArguments) {
    MovieSpec spec;
    spec.samples = {{"abcdef", 10}};
    const std::string movie = MakeMovie(spec);
    CTelemetryTrackReader reader;
    ASSERT_TRUE(reader.OpenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size()));
    char buffer[8];
    int size = 0, timeMs = 0;
    EXPECT_EQ(reader.ReadLine(buffer, &size, &timeMs), 1);
    EXPECT_EQ(reader.ReadLine(nullptr, &size, &timeMs), 1);
    size = 4;
    ASSERT_EQ(reader.ReadLine(buffer, &size, &timeMs), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(size, 3);
    size = 4;
    EXPECT_EQ(reader.ReadLine(buffer, &size, &timeMs), 38);
}

}  // namespace
