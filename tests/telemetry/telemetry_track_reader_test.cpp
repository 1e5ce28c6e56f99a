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

}  // namespace
