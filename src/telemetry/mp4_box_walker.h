#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The boxes of a recording file: their big-endian fields, a walk over the children of a box
// that reads only their headers, and what the movie box says of its first timed-text track.
// Standard library only: the bytes come from whoever reads the file.

inline uint32_t Mp4Be16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}
inline uint32_t Mp4Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t Mp4Be64(const uint8_t* p) {
    return (uint64_t(Mp4Be32(p)) << 32) | Mp4Be32(p + 4);
}
inline uint32_t Mp4Fourcc(const char* s) {
    return Mp4Be32(reinterpret_cast<const uint8_t*>(s));
}

// A box, by where it lies in the file.
struct CMp4Box {
    uint32_t type = 0;
    uint64_t start = 0;  // of the payload
    uint64_t size = 0;
    bool found = false;
};

// Where a walk gets the few bytes of a header or a field.
class CMp4BoxBytes {
public:
    // The largest read asked for at once.
    static constexpr size_t kMaxRead = 24;
    // Bytes [offset, offset + length) of the file, length at most kMaxRead, into `out`;
    // false when they are not all in the file or cannot be read.
    virtual bool ReadBoxBytes(uint64_t offset, size_t length, uint8_t* out) = 0;

protected:
    ~CMp4BoxBytes() = default;
};

// Walks the child boxes of a box, reading only their headers.
class CMp4ChildBoxes {
public:
    CMp4ChildBoxes(CMp4BoxBytes* bytes, uint64_t start, uint64_t size)
        : bytes_(bytes), pos_(start), end_(start + size) {}
    CMp4ChildBoxes(CMp4BoxBytes* bytes, const CMp4Box& box)
        : CMp4ChildBoxes(bytes, box.start, box.size) {}

    // Next child; false at the end or at a malformed header.
    bool Next(CMp4Box* box);

    // The first child of each type asked for (`boxes` found false when there is none).
    template <size_t N>
    void FindFirst(const char* const (&types)[N], CMp4Box* const (&boxes)[N]) {
        size_t missing = N;
        CMp4Box child;
        while (missing > 0 && Next(&child)) {
            for (size_t i = 0; i < N; ++i) {
                if (!boxes[i]->found && child.type == Mp4Fourcc(types[i])) {
                    *boxes[i] = child;
                    --missing;
                }
            }
        }
    }

private:
    CMp4BoxBytes* bytes_;
    uint64_t pos_;
    uint64_t end_;
};

// What the movie box says of its first timed-text track.
struct CMp4TextTrack {
    uint32_t timescale = 0;
    uint64_t emptyMovieTime = 0;  // empty edits before the first media edit, in movie time
    int64_t mediaStart = 0;
    CMp4Box stts, stsc, stsz, chunkOffsets;
    bool wideOffsets = false;
};

// Walks the movie box's payload [start, start + size) for the timescale of its first movie
// header (0 without one) and its first timed-text track, both before any malformed header.
// False when there is no such track, or when its tables are too short to read.
bool FindMp4TextTrack(CMp4BoxBytes* bytes, uint64_t start, uint64_t size, uint32_t* movieTimescale,
                      CMp4TextTrack* track);

// How many bytes from p on are a run of eight-byte boxes (a header and nothing else) of any
// type but the movie box's, in steps of 64. A file of such boxes is walked eight boxes a step
// instead of one header after the other.
inline size_t Mp4PassEmptyBoxes(const uint8_t* p, size_t length) {
    size_t passed = 0;
#if defined(__SSE2__)
    static constexpr uint8_t kTwoHeaders[16] = {0, 0, 0, 8, 'm', 'o', 'o', 'v',
                                                0, 0, 0, 8, 'm', 'o', 'o', 'v'};
    const __m128i headers = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTwoHeaders));
    // Each size must match and each type must not.
    const __m128i wanted = _mm_setr_epi32(-1, 0, -1, 0);
    auto wrong = [&](const uint8_t* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_xor_si128(_mm_cmpeq_epi32(v, headers), wanted);
    };
    for (; length - passed >= 64; passed += 64) {
        const uint8_t* at = p + passed;
        const __m128i any = _mm_or_si128(_mm_or_si128(wrong(at), wrong(at + 16)),
                                         _mm_or_si128(wrong(at + 32), wrong(at + 48)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
#else
    (void)p;
    (void)length;
#endif
    return passed;
}
