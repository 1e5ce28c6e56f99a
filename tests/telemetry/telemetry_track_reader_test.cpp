#include "telemetry/telemetry_track_reader.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "demo_recording.h"
#include "hostile_recording.h"
#include "playback/gst_support.h"
#include "telemetry/telemetry_scan_limits.h"

namespace {

struct TextSample {
    std::string text;
    uint32_t duration;  // in the track's timescale
};

struct MovieSpec {
    std::vector<TextSample> samples;
    uint32_t timescale = 1000;
    uint32_t movieTimescale = 600;
    uint32_t emptyEdit = 0;   // movie time before the track starts
    int32_t mediaStart = -2;  // -2: no edit list
    size_t samplesPerChunk = 2;
};

// A small movie with one timed-text track, the media data before the movie header as the
// muxer writes it.
std::string MakeMovie(const MovieSpec& spec) {
    std::string media;
    std::vector<uint32_t> sizes;
    for (const TextSample& s : spec.samples) {
        const std::string sample = Mp4U16(uint16_t(s.text.size())) + s.text;
        sizes.push_back(uint32_t(sample.size()));
        media += sample;
    }
    const std::string ftyp = Mp4Box("ftyp", "isom" + Mp4U32(0) + "isom");
    const uint32_t mediaStart = uint32_t(ftyp.size() + 8);

    std::string stts;
    for (const TextSample& s : spec.samples)
        stts += Mp4U32(1) + Mp4U32(s.duration);
    std::string stsz, stco;
    for (uint32_t size : sizes)
        stsz += Mp4U32(size);
    uint32_t offset = mediaStart;
    uint32_t chunks = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i % spec.samplesPerChunk == 0) {
            stco += Mp4U32(offset);
            ++chunks;
        }
        offset += sizes[i];
    }
    const std::string entry =
        Mp4Box("tx3g", std::string(6, '\0') + Mp4U16(1) + std::string(30, '\0'));
    const std::string stbl = Mp4Box(
        "stbl",
        Mp4FullBox("stsd", 0, Mp4U32(1) + entry) +
            Mp4FullBox("stts", 0, Mp4U32(uint32_t(spec.samples.size())) + stts) +
            Mp4FullBox("stsc", 0,
                       Mp4U32(1) + Mp4U32(1) + Mp4U32(uint32_t(spec.samplesPerChunk)) + Mp4U32(1)) +
            Mp4FullBox("stsz", 0, Mp4U32(0) + Mp4U32(uint32_t(sizes.size())) + stsz) +
            Mp4FullBox("stco", 0, Mp4U32(chunks) + stco));
    const std::string mdia = Mp4Box(
        "mdia", Mp4FullBox("mdhd", 0,
                           Mp4U32(0) + Mp4U32(0) + Mp4U32(spec.timescale) + Mp4U32(0) + Mp4U32(0)) +
                    Mp4FullBox("hdlr", 0, Mp4U32(0) + "sbtl" + std::string(13, '\0')) +
                    Mp4Box("minf", stbl));
    std::string edts;
    if (spec.mediaStart != -2) {
        std::string entries;
        uint32_t count = 0;
        if (spec.emptyEdit) {
            entries += Mp4U32(spec.emptyEdit) + Mp4U32(0xFFFFFFFFu) + Mp4U32(0x10000);
            ++count;
        }
        entries += Mp4U32(1000) + Mp4U32(uint32_t(spec.mediaStart)) + Mp4U32(0x10000);
        ++count;
        edts = Mp4Box("edts", Mp4FullBox("elst", 0, Mp4U32(count) + entries));
    }
    // A sound track first, so the reader has to pick the text track by its description.
    const std::string other = Mp4Box(
        "trak",
        Mp4Box(
            "mdia",
            Mp4FullBox("mdhd", 0, Mp4U32(0) + Mp4U32(0) + Mp4U32(44100) + Mp4U32(0) + Mp4U32(0)) +
                Mp4Box("minf",
                       Mp4Box("stbl",
                              Mp4FullBox("stsd", 0,
                                         Mp4U32(1) + Mp4Box("mp4a", std::string(28, '\0')))))));
    const std::string moov =
        Mp4Box("moov", Mp4FullBox("mvhd", 0,
                                  Mp4U32(0) + Mp4U32(0) + Mp4U32(spec.movieTimescale) + Mp4U32(0) +
                                      std::string(80, '\0')) +
                           other + Mp4Box("trak", edts + mdia));
    return ftyp + Mp4Box("mdat", media) + moov;
}

std::vector<std::pair<int, std::string>> ReadAll(CTelemetryTrackReader& reader,
                                                 int capacity = 1024) {
    std::vector<std::pair<int, std::string>> lines;
    std::vector<char> buffer(size_t(capacity) + 1, 'x');
    for (int guard = 0; guard < 10000000; ++guard) {
        int size = capacity, timeMs = -1;
        const int result = reader.ReadLine(buffer.data(), &size, &timeMs);
        if (result == CTelemetryTrackReader::kSampleWithoutLine)
            continue;
        if (result != 0) {
            EXPECT_EQ(result, 38);
            break;
        }
        EXPECT_EQ(size_t(size), std::strlen(buffer.data()));
        lines.emplace_back(timeMs, buffer.data());
    }
    return lines;
}

using Lines = std::vector<std::pair<int, std::string>>;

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

std::string TempDir() {
    std::string dir = (std::filesystem::temp_directory_path() / "tark-reader-XXXXXX").string();
    EXPECT_NE(::mkdtemp(dir.data()), nullptr);
    return dir;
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

// The times of the reader are those the demuxer gives the text samples on playback.
TEST(TelemetryTrackReader, MatchesTheDemuxerOnARecording) {
    ASSERT_TRUE(EnsureGstInitialised());
    const std::string dir = TempDir();
    DemoRecordingSpec spec;
    spec.path = dir + "/clip.mp4";
    spec.durationMs = 2500;
    spec.width = 96;
    spec.height = 64;
    spec.fps = 10;
    std::string error;
    ASSERT_TRUE(WriteDemoRecording(spec, &error)) << error;

    GError* parseError = nullptr;
    GstElement* pipeline =
        gst_parse_launch(("filesrc location=" + spec.path +
                          " ! qtdemux name=d d.subtitle_0 ! appsink name=text sync=false")
                             .c_str(),
                         &parseError);
    ASSERT_NE(pipeline, nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "text");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    Lines demuxed;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            std::string text(reinterpret_cast<const char*>(map.data), map.size);
            while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
                text.pop_back();
            if (!text.empty())
                demuxed.emplace_back(int(GST_BUFFER_PTS(buffer) / GST_MSECOND), text);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);

    CTelemetryTrackReader reader;
    ASSERT_TRUE(reader.OpenFile(spec.path));
    const Lines read = ReadAll(reader);
    EXPECT_FALSE(read.empty());
    EXPECT_EQ(read, demuxed);
    std::filesystem::remove_all(dir);
}

}  // namespace
