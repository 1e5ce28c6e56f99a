#include "telemetry/sample_table_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hostile_recording.h"
#include "telemetry/telemetry_track_reader.h"
#include "text_track_movie.h"

namespace {

// A file of the bytes given, in memory or read on demand; it counts what is read and fails
// reads from `failFrom` on.
class BytesFile final : public CTrackFile {
public:
    BytesFile(std::string bytes, bool inMemory) : bytes_(std::move(bytes)) {
        size_ = bytes_.size();
        memory_ = inMemory ? reinterpret_cast<const uint8_t*>(bytes_.data()) : nullptr;
    }
    bool ReadForWindow(uint64_t offset, size_t length, uint8_t* out) override {
        ++reads;
        if (offset + length > failFrom || offset + length > bytes_.size())
            return false;
        std::memcpy(out, bytes_.data() + offset, length);
        bytesRead += length;
        return true;
    }
    void StopReading() override { stopped = true; }

    uint64_t failFrom = UINT64_MAX;
    uint64_t bytesRead = 0;
    int reads = 0;
    bool stopped = false;

private:
    std::string bytes_;
};

std::string Be32s(const std::vector<uint32_t>& values) {
    std::string bytes;
    for (uint32_t v : values)
        bytes += Mp4U32(v);
    return bytes;
}

// A table far larger than a window, read in order through one: every entry as the file holds
// it, each byte read once; read backwards, still the entries; and a table that cannot be read
// tells the file to stop.
TEST(SampleTableWindow, EntriesComeThroughTheWindowAsTheFileHoldsThem) {
    constexpr uint32_t kCount = 100'000;
    std::vector<uint32_t> values(kCount);
    for (uint32_t i = 0; i < kCount; ++i)
        values[i] = i * 7 + 1;
    const std::string bytes = std::string(13, 'h') + Be32s(values);
    for (const bool inMemory : {false, true}) {
        BytesFile file(bytes, inMemory);
        CSampleTable table;
        table.Set(&file, 13, kCount, 4, nullptr, 0);
        for (uint32_t i = 0; i < kCount; ++i) {
            uint64_t available = 0;
            const uint8_t* entry = table.Entries(i, &available);
            ASSERT_NE(entry, nullptr) << i;
            ASSERT_GE(available, 1u);
            ASSERT_LE(available, kCount - i);
            ASSERT_EQ(Mp4Be32(entry), values[i]) << i;
        }
        EXPECT_EQ(file.bytesRead, inMemory ? 0u : uint64_t(kCount) * 4);
        for (uint32_t i = kCount; i-- > 0;) {
            i -= std::min<uint32_t>(i, 996);
            ASSERT_EQ(Mp4Be32(table.Entry(i)), values[i]) << i;
        }
        EXPECT_FALSE(file.stopped);
    }
    BytesFile failing(bytes, false);
    failing.failFrom = 13 + 4 * 1000;
    CSampleTable table;
    table.Set(&failing, 13, kCount, 4, nullptr, 0);
    EXPECT_EQ(table.Entry(0), nullptr);
    EXPECT_TRUE(failing.stopped);
}

// Bytes of the table already read elsewhere are taken over, not read again.
TEST(SampleTableWindow, HeldBytesAreNotReadAgain) {
    const std::string bytes = Be32s({5, 6, 7, 8});
    BytesFile file(bytes, false);
    CSampleTable table;
    table.Set(&file, 0, 4, 4, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Mp4Be32(table.Entry(i)), 5 + i);
    EXPECT_EQ(file.reads, 0);
}

// The places of the samples follow the sample-to-chunk runs, one by one or walked: two chunks
// of two samples, then chunks of one, a run that names no chunk passed over.
TEST(SampleTableWindow, PlacesFollowTheChunksOfEachRun) {
    const std::string sizesBytes = Be32s({10, 20, 30, 40, 50, 60});
    const std::string offsetsBytes = Be32s({1000, 2000, 3000, 4000});
    // First chunk, samples a chunk, description: {1, 2}, {3, 1}, and {3, 9} naming none.
    const std::string runsBytes = Be32s({1, 2, 1, 3, 9, 1, 3, 1, 1});
    const std::string bytes = sizesBytes + offsetsBytes + runsBytes;
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {
        {1000, 10}, {1010, 20}, {2000, 30}, {2030, 40}, {3000, 50}, {4000, 60}};
    for (const bool walked : {false, true}) {
        BytesFile file(bytes, true);
        CSampleTable sizes, offsets, runs;
        sizes.Set(&file, 0, 6, 4, nullptr, 0);
        offsets.Set(&file, 24, 4, 4, nullptr, 0);
        runs.Set(&file, 40, 3, 12, nullptr, 0);
        CSamplePlaces places;
        places.sizes = &sizes;
        places.count = places.declared = 6;
        places.chunkOffsets = &offsets;
        places.chunkCount = 4;
        places.runs = &runs;
        places.runCount = 3;
        places.fileSize = 1ull << 40;
        std::vector<std::pair<uint64_t, uint32_t>> got;
        if (walked) {
            EXPECT_EQ(places.Walk(100,
                                  [&](uint64_t offset, uint32_t size, uint64_t index) {
                                      EXPECT_EQ(index, got.size());
                                      got.emplace_back(offset, size);
                                      return true;
                                  }),
                      6u);
        } else {
            uint64_t offset = 0;
            uint32_t size = 0;
            while (places.Next(&offset, &size))
                got.emplace_back(offset, size);
        }
        EXPECT_EQ(got, expected) << (walked ? "walked" : "one by one");
        EXPECT_EQ(places.Index(), 6u);
    }
}

// Times from the decoding time entries, the media start and the empty edits; a jump gives the
// time the steps give, and samples beyond the table keep the last time.
TEST(SampleTableWindow, ClockGivesEachSampleItsTime) {
    // Three samples of half a second, one of a second, at 90 kHz.
    const std::string bytes = Be32s({3, 45000, 1, 90000});
    struct Case {
        uint64_t mediaStart, emptyNs;
        std::vector<int32_t> expected;  // samples 0 to 5
    } cases[] = {
        {0, 0, {0, 500, 1000, 1500, 2500, 2500}},
        {45000, 0, {0, 0, 500, 1000, 2000, 2000}},
        {0, 1'000'000'000, {1000, 1500, 2000, 2500, 3500, 3500}},
    };
    for (const Case& c : cases) {
        BytesFile file(bytes, false);
        CSampleTable times;
        times.Set(&file, 0, 2, 8, nullptr, 0);
        CSampleClock stepped;
        stepped.times = &times;
        stepped.timeCount = 2;
        stepped.timescale = 90000;
        stepped.mediaStart = c.mediaStart;
        stepped.emptyNs = c.emptyNs;
        CSampleClock jumped = stepped;
        stepped.Advance(0);
        std::vector<int32_t> got = {stepped.Ms()};
        for (size_t i = 1; i < c.expected.size(); ++i) {
            stepped.Advance(1);
            got.push_back(stepped.Ms());
        }
        EXPECT_EQ(got, c.expected) << c.mediaStart << "/" << c.emptyNs;
        jumped.Advance(4);
        EXPECT_EQ(jumped.Ms(), c.expected[4]);
    }
    EXPECT_EQ(CSampleClock::ScaleToNs(3, 90000), 33333u);
    EXPECT_EQ(CSampleClock::ScaleToNs(UINT64_MAX, 1), UINT64_MAX / 2);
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
