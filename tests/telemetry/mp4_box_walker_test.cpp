#include "telemetry/mp4_box_walker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostile_recording.h"
#include "telemetry/telemetry_track_reader.h"
#include "text_track_movie.h"

namespace {

// The bytes of a file in memory, for the walks.
class MemoryBytes final : public CMp4BoxBytes {
public:
    explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    bool ReadBoxBytes(uint64_t offset, size_t length, uint8_t* out) override {
        if (offset > bytes_.size() || length > bytes_.size() - offset || length > kMaxRead)
            return false;
        std::memcpy(out, bytes_.data() + offset, length);
        return true;
    }

private:
    std::string bytes_;
};

struct Child {
    std::string type;
    uint64_t start, size;
    bool operator==(const Child&) const = default;
};

std::vector<Child> Children(const std::string& bytes, uint64_t start, uint64_t size) {
    MemoryBytes memory(bytes);
    CMp4ChildBoxes children(&memory, start, size);
    std::vector<Child> found;
    CMp4Box box;
    while (children.Next(&box)) {
        const char type[4] = {char(box.type >> 24), char(box.type >> 16), char(box.type >> 8),
                              char(box.type)};
        found.push_back({std::string(type, 4), box.start, box.size});
    }
    return found;
}

// Children with a plain size, a 64-bit size and a size of 0 (up to the end of the parent);
// the walk stops at a header that does not fit its parent or is cut by its end.
TEST(Mp4BoxWalker, WalksChildrenOfEverySizeForm) {
    const std::string plain = Mp4Box("abcd", "xyz");
    const std::string large = Mp4U32(1) + "larg" + Mp4U32(0) + Mp4U32(16 + 2) + "pq";
    const std::string toEnd = Mp4U32(0) + "rest" + "12345";
    const std::string all = plain + large + toEnd;
    EXPECT_EQ(Children(all, 0, all.size()),
              (std::vector<Child>{{"abcd", 8, 3}, {"larg", 11 + 16, 2}, {"rest", 29 + 8, 5}}));
    for (const std::string& bad :
         {Mp4U32(4) + "tiny", Mp4U32(99) + "long", Mp4U32(1) + "larg" + Mp4U32(0) + Mp4U32(8)}) {
        const std::string bytes = plain + bad + plain;
        EXPECT_EQ(Children(bytes, 0, bytes.size()), (std::vector<Child>{{"abcd", 8, 3}}));
    }
    // A header cut by the end of its parent.
    const std::string cut = plain + std::string(3, '\0');
    EXPECT_EQ(Children(cut, 0, cut.size()), (std::vector<Child>{{"abcd", 8, 3}}));
}

// The text track is the one whose sample description is timed text (a sound track comes
// first), with its media timescale, its edit list and its tables; a movie without one has no
// track to give.
TEST(Mp4BoxWalker, FindsTheTextTrackOfTheMovie) {
    MovieSpec spec;
    spec.samples = {{"a", 45000}, {"b", 45000}};
    spec.timescale = 90000;
    spec.emptyEdit = 600;
    spec.mediaStart = 45000;
    const std::string movie = MakeMovie(spec);
    const size_t moov = movie.rfind("moov") - 4;
    const uint64_t moovSize = Mp4Be32(reinterpret_cast<const uint8_t*>(movie.data() + moov));
    MemoryBytes bytes(movie);
    uint32_t movieTimescale = 0;
    CMp4TextTrack track;
    ASSERT_TRUE(FindMp4TextTrack(&bytes, moov + 8, moovSize - 8, &movieTimescale, &track));
    EXPECT_EQ(movieTimescale, 600u);
    EXPECT_EQ(track.timescale, 90000u);
    EXPECT_EQ(track.emptyMovieTime, 600u);
    EXPECT_EQ(track.mediaStart, 45000);
    EXPECT_FALSE(track.wideOffsets);
    const auto typeAt = [&](const CMp4Box& box) { return movie.substr(box.start - 4, 4); };
    EXPECT_EQ(typeAt(track.stts), "stts");
    EXPECT_EQ(typeAt(track.stsc), "stsc");
    EXPECT_EQ(typeAt(track.stsz), "stsz");
    EXPECT_EQ(typeAt(track.chunkOffsets), "stco");

    std::string noText = movie;
    noText.replace(noText.find("tx3g"), 4, "mp4s");
    MemoryBytes other(noText);
    EXPECT_FALSE(FindMp4TextTrack(&other, moov + 8, moovSize - 8, &movieTimescale, &track));
}

// Runs of eight-byte boxes are passed 64 bytes at a time, up to the first step that holds a
// movie header or another size.
TEST(Mp4BoxWalker, PassesRunsOfEmptyBoxes) {
    const auto boxes = [](size_t count, size_t otherAt, const std::string& other) {
        std::string bytes;
        for (size_t i = 0; i < count; ++i)
            bytes += i == otherAt ? other : Mp4U32(8) + "free";
        return bytes;
    };
    struct Case {
        std::string bytes;
        size_t passed;
    } cases[] = {
        {boxes(16, 99, ""), 128},
        {boxes(15, 99, ""), 64},
        {boxes(7, 99, ""), 0},
        {boxes(16, 10, Mp4U32(8) + "moov"), 64},
        {boxes(16, 3, Mp4U32(9) + "free"), 0},
    };
#if defined(__SSE2__)
    constexpr bool kSteps = true;
#else
    constexpr bool kSteps = false;
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(
            Mp4PassEmptyBoxes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
            kSteps ? c.passed : 0u)
            << c.bytes.size();
    }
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

}  // namespace
