#include "telemetry/telemetry_track_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "hostile_recording.h"
#include "telemetry/telemetry_scan_limits.h"
#include "text_track_movie.h"

namespace {

// Everything a read gave: its lines, and its lines and samples without a line together.
struct Read {
    Lines lines;
    uint64_t counted = 0;
    bool operator==(const Read&) const = default;
};

// One line a call, as the tool reads.
Read ReadOneByOne(CTelemetryTrackReader& reader) {
    Read read;
    char buffer[1024];
    for (uint64_t guard = 0; guard < 10'000'000; ++guard) {
        int size = sizeof buffer, timeMs = -1;
        const int result = reader.ReadLine(buffer, &size, &timeMs);
        if (result == CTelemetryTrackReader::kNoMoreLines)
            break;
        ++read.counted;
        if (result == CTelemetryTrackReader::kLine)
            read.lines.emplace_back(timeMs, std::string(buffer, size_t(size)));
    }
    return read;
}

// In batches of at most `maxLines` lines and `maxCounted` lines and samples, as the viewer's
// read job reads (with its own batch size by default).
Read ReadInBatches(CTelemetryTrackReader& reader, size_t maxLines = 4096,
                   uint64_t maxCounted = UINT64_MAX) {
    Read read;
    for (uint64_t guard = 0; guard < 10'000'000; ++guard) {
        CTelemetryLineBatch batch;
        const CTelemetryReadStep step = reader.ReadLines(&batch, maxLines, maxCounted);
        EXPECT_LE(step.lines, maxLines);
        EXPECT_LE(step.lines + step.samplesWithoutLine, maxCounted);
        EXPECT_EQ(step.lines, batch.Count());
        for (size_t i = 0; i < batch.Count(); ++i)
            read.lines.emplace_back(batch.TimeMs(i), std::string(batch.Line(i)));
        read.counted += step.lines + step.samplesWithoutLine;
        if (step.ended)
            break;
    }
    return read;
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

TEST(TelemetryTrackReader, TimesFollowTimescaleAndEditList) {
    struct Case {
        const char* name;
        uint32_t timescale, emptyEdit;
        int32_t mediaStart;
        Lines expected;
    } cases[] = {
        {"plain", 90000, 0, -2, {{0, "a"}, {500, "b"}, {1000, "c"}}},
        {"empty edit of a second", 90000, 600, 0, {{1000, "a"}, {1500, "b"}, {2000, "c"}}},
        {"media starts later", 90000, 0, 45000, {{0, "a"}, {0, "b"}, {500, "c"}}},
    };
    for (const Case& c : cases) {
        MovieSpec spec;
        spec.timescale = c.timescale;
        spec.emptyEdit = c.emptyEdit;
        spec.mediaStart = c.mediaStart;
        spec.samples = {{"a", 45000}, {"b", 45000}, {"c", 45000}};
        const std::string movie = MakeMovie(spec);
        CTelemetryTrackReader reader;
        ASSERT_TRUE(reader.OpenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size()))
            << c.name;
        EXPECT_EQ(ReadAll(reader), c.expected) << c.name;
    }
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

TEST(TelemetryTrackReader, DamagedMoviesGiveWhatCanBeRead) {
    MovieSpec spec;
    spec.samples = {{"one", 10}, {"two", 10}, {"three", 10}, {"four", 10}};
    spec.samplesPerChunk = 1;
    std::string movie = MakeMovie(spec);
    // The last sample's bytes damaged beyond the file: point its chunk past the end.
    const size_t stco = movie.find("stco");
    ASSERT_NE(stco, std::string::npos);
    const std::string far = Mp4U32(0x7FFFFFF0u);
    movie.replace(stco + 4 + 4 + 4 + 3 * 4, 4, far);
    CTelemetryTrackReader reader;
    ASSERT_TRUE(reader.OpenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size()));
    EXPECT_EQ(ReadAll(reader), (Lines{{0, "one"}, {10, "two"}, {20, "three"}}));

    // No movie header, a cut header, nothing at all: no lines, no failure beyond that.
    const std::string whole = MakeMovie(spec);
    for (const std::string& bad : {whole.substr(0, whole.size() / 2), whole.substr(0, 7),
                                   std::string(), std::string(64, '\xff')}) {
        CTelemetryTrackReader broken;
        EXPECT_FALSE(broken.OpenMemory(reinterpret_cast<const uint8_t*>(bad.data()), bad.size()));
        EXPECT_TRUE(ReadAll(broken).empty());
    }
    CTelemetryTrackReader missing;
    EXPECT_FALSE(missing.OpenFile("/nonexistent/recording.mp4"));
    EXPECT_FALSE(missing.OpenFile("/"));
}

// The bytes a file holds outside its movie box, where samples lie.
uint64_t MediaBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t type = bytes.rfind("moov");
    EXPECT_NE(type, std::string::npos);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + type - 4);
    return bytes.size() - ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (p[2] << 8) | p[3]);
}

// Whatever the tables declare, the reader's work follows the file: each byte is read at most
// once, runs of samples without a line cost no reads of their own, and a track asking for more
// than the file can hold is cut.
TEST(TelemetryTrackReader, HostileTablesCostWhatTheFileHolds) {
    struct Case {
        const char* name;
        double scale;
        uint64_t lines;  // UINT64_MAX: many, the reader stops on its bound
        uint64_t samples;
        uint64_t counted;  // lines and samples without a line, as the scan's limits count
        bool cut;
    } cases[] = {
        {"empty_samples.mp4", 0.01, 0, 20000, 20000, false},
        {"huge_counts.mp4", 1, 1, 2'000'000, 2'000'000, false},
        {"tiny_boxes.mp4", 1.0 / 64, 2, 1, 2, false},
        {"table_2m.mp4", 0.01, 20000, 20000, 20000, false},
        {"overlapping.mp4", 0.01, UINT64_MAX, 0, 0, true},
    };
    const std::string dir = TempDir();
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        std::string error;
        ASSERT_TRUE(WriteHostileRecording(c.name, path, c.scale, &error)) << error;
        const uint64_t fileSize = std::filesystem::file_size(path);
        CTelemetryTrackReader reader;
        ASSERT_TRUE(reader.OpenFile(path)) << c.name;
        const Read read = ReadInBatches(reader);
        EXPECT_LE(reader.BytesRead(), fileSize) << c.name;
        EXPECT_LE(reader.ReadCalls(), fileSize / (32 << 10) + 8) << c.name;
        EXPECT_EQ(reader.Cut(), c.cut) << c.name;
        if (c.lines == UINT64_MAX) {
            // Chunks on the same bytes: every line examined costs its bytes against what the
            // file holds outside its movie box, and one sample more.
            EXPECT_GT(read.lines.size(), 0u) << c.name;
            EXPECT_LE(read.lines.size() * 7, MediaBytes(path) + 2 + 0xFFFF) << c.name;
        } else {
            EXPECT_EQ(read.lines.size(), c.lines) << c.name;
            EXPECT_EQ(reader.SamplesTaken(), c.samples) << c.name;
            // Every sample counts, with or without a line.
            EXPECT_EQ(read.counted, c.counted) << c.name;
        }
    }
    std::filesystem::remove_all(dir);
}

// Batches of any size give what one line a call gives, line for line and time for time, with
// the same count of lines and samples without a line: lines cut between batches inside a
// sample, empty and damaged samples, tracks cut on their bounds, in memory and on file.
TEST(TelemetryTrackReader, BatchesGiveWhatOneLineACallGives) {
    const std::string dir = TempDir();
    std::vector<std::pair<std::string, std::string>> movies;  // name, bytes
    MovieSpec many;
    many.samples = {{"[X:+0.01 Y:-0.50 Z:+0.00]", 100}, {"", 100},     {"a\nb\r\n\nc", 100},
                    {std::string("x\0y\nz", 5), 100},   {"\n\n", 100}, {"last", 100}};
    many.samplesPerChunk = 4;
    movies.emplace_back("lines of every kind", MakeMovie(many));
    MovieSpec lone;
    lone.samples = {{"one", 10}, {"", 10}, {"three", 10}};
    lone.samplesPerChunk = 1;
    movies.emplace_back("a sample a chunk", MakeMovie(lone));
    std::string far = MakeMovie(lone);
    far.replace(far.find("stco") + 12, 4, Mp4U32(0x7FFFFFF0u));
    movies.emplace_back("a chunk beyond the file", far);
    for (const char* name :
         {"empty_samples.mp4", "huge_counts.mp4", "table_2m.mp4", "overlapping.mp4"}) {
        std::string error;
        ASSERT_TRUE(WriteHostileRecording(name, dir + "/" + name, 0.002, &error)) << error;
        std::ifstream in(dir + "/" + name, std::ios::binary);
        movies.emplace_back(name, std::string((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>()));
    }
    for (const auto& [name, bytes] : movies) {
        const std::string path = dir + "/movie.mp4";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        CTelemetryTrackReader one;
        ASSERT_TRUE(one.OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
            << name;
        const Read expected = ReadOneByOne(one);
        EXPECT_GT(expected.counted, 0u) << name;
        for (const auto& [maxLines, maxCounted] :
             std::vector<std::pair<size_t, uint64_t>>{{1, 1}, {2, 3}, {3, 2}, {4096, UINT64_MAX}}) {
            CTelemetryTrackReader inMemory, onFile;
            ASSERT_TRUE(
                inMemory.OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            ASSERT_TRUE(onFile.OpenFile(path));
            EXPECT_EQ(ReadInBatches(inMemory, maxLines, maxCounted), expected)
                << name << " " << maxLines << "/" << maxCounted;
            EXPECT_EQ(ReadInBatches(onFile, maxLines, maxCounted), expected)
                << name << " " << maxLines << "/" << maxCounted;
            EXPECT_EQ(onFile.Cut(), one.Cut()) << name;
        }
    }
    std::filesystem::remove_all(dir);
}

// The viewer reads in batches and the tool one line a call, within the same limits: both stop
// at the same sample of a track that holds more than the limits let through.
TEST(TelemetryTrackReader, ScanLimitsStopBatchesAndSingleLinesAlike) {
    const std::string dir = TempDir();
    const std::string path = dir + "/huge_counts.mp4";
    std::string error;
    ASSERT_TRUE(WriteHostileRecording("huge_counts.mp4", path, 1, &error)) << error;
    CTelemetryTrackReader one, batches;
    ASSERT_TRUE(one.OpenFile(path));
    ASSERT_TRUE(batches.OpenFile(path));
    CTelemetryScanLimits oneLimits, batchLimits;
    char buffer[1024];
    while (oneLimits.MayRead()) {
        int size = sizeof buffer, timeMs = 0;
        if (!oneLimits.Count(one.ReadLine(buffer, &size, &timeMs)))
            break;
    }
    CTelemetryLineBatch batch;
    while (batchLimits.MayRead()) {
        if (!batchLimits.Count(batches.ReadLines(&batch, 4096, batchLimits.Allowance())))
            break;
    }
    EXPECT_TRUE(oneLimits.Cut());
    EXPECT_TRUE(batchLimits.Cut());
    EXPECT_EQ(batchLimits.Samples(), uint64_t(CTelemetryScanLimits::kMaxSamples));
    EXPECT_EQ(batchLimits.Samples(), oneLimits.Samples());
    EXPECT_EQ(batchLimits.Lines(), oneLimits.Lines());
    EXPECT_EQ(batch.Count(), 1u);
    std::filesystem::remove_all(dir);
}

// A track declaring more samples than a recording can have gives the first ones and says it
// was cut; the bytes in memory and on file give the same lines.
TEST(TelemetryTrackReader, TooManySamplesAreCutNotRefused) {
    MovieSpec spec;
    spec.samples = {{"a", 10}, {"b", 10}};
    std::string movie = MakeMovie(spec);
    const size_t stsz = movie.find("stsz");
    ASSERT_NE(stsz, std::string::npos);
    // Constant size 3 (one line of one letter), four thousand million samples, all in the
    // first chunk.
    movie.replace(stsz + 8, 8, Mp4U32(3) + Mp4U32(0xFFFFFFFFu));
    const size_t stsc = movie.find("stsc");
    ASSERT_NE(stsc, std::string::npos);
    movie.replace(stsc + 16, 4, Mp4U32(0xFFFFFFFFu));
    CTelemetryTrackReader reader;
    ASSERT_TRUE(reader.OpenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size()));
    const Lines lines = ReadAll(reader);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<int, std::string>{0, "a"}));
    EXPECT_EQ(lines[1], (std::pair<int, std::string>{10, "b"}));
    EXPECT_TRUE(reader.Cut());
}

}  // namespace
