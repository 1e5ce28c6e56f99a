#include "telemetry/telemetry_track_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A tx3g sample holds a 16-bit length and at most that many bytes of text.
constexpr uint32_t kMaxTextSample = 2 + 0xFFFF;
// The buffer the box headers and the samples come through; it holds the largest text sample.
constexpr size_t kBufferSize = 1u << 20;
// The box walk reads this much ahead at first, and up to the whole buffer while the boxes
// follow one another closely.
constexpr uint64_t kWalkAhead = 64u << 10;
// A box smaller than this is walked over through the buffer; past a larger one, the next
// header is read on its own.
constexpr uint64_t kSmallBox = 4u << 10;
// Samples this close behind one another are read in one go: a few KiB more are cheaper
// than another read call.
constexpr uint64_t kMaxGapInOneRead = 8u << 10;
// A sample this close behind the end of the last read follows the samples before it.
constexpr uint64_t kFollowingGap = 64;
// A file whose samples lie in file order is read once; a table that keeps pointing back at
// the same bytes may have them read at most about twice before the reader stops.
constexpr uint64_t kSlackBytes = 4u << 20;
// Windows on the sample tables read this much at a time; the movie box's headers start with
// a small read and double it while the boxes follow one another.
constexpr uint64_t kTableWindow = 64u << 10;
constexpr uint64_t kMovieAheadFirst = 4u << 10;
// Every read lands where each byte's address matches its file offset modulo this: the kernel
// copies several times slower into memory placed otherwise.
constexpr uintptr_t kCopyAlign = 64;
// A card that failed this many reads in a row is taken as gone.
constexpr int kMaxFailedReadsInARow = 64;

uint32_t Be16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}
uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t Be64(const uint8_t* p) {
    return (uint64_t(Be32(p)) << 32) | Be32(p + 4);
}
// Where in `block` (kCopyAlign bytes longer than needed, and one more step) the bytes of
// the file from `offset` on go.
uint8_t* PlaceFor(uint8_t* block, uint64_t offset) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t aligned = (at + kCopyAlign - 1) & ~(kCopyAlign - 1);
    return block + (aligned - at) + (offset % kCopyAlign);
}

uint32_t Fourcc(const char* s) {
    return Be32(reinterpret_cast<const uint8_t*>(s));
}

// value * 10^9 / timescale, rounded down, without overflow for 64-bit values.
uint64_t ScaleToNs(uint64_t value, uint32_t timescale) {
    const uint64_t whole = value / timescale;
    const uint64_t rest = value % timescale;
    constexpr uint64_t kNs = 1'000'000'000ull;
    if (whole > std::numeric_limits<uint64_t>::max() / kNs / 2)
        return std::numeric_limits<uint64_t>::max() / 2;
    return whole * kNs + rest * kNs / timescale;
}

// The first LF or NUL in [p, end), or end. Bytes from `readable` on may be read (the text
// holding p); none outside them is.
inline const char* FindLineBreak(const char* p, const char* end, const char* readable) {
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

// How many bytes from p on are a run of eight-byte boxes (a header and nothing else) of any
// type but the movie box's, in steps of 64. A file of such boxes is walked eight boxes a step
// instead of one header after the other.
inline size_t PassEmptyBoxes(const uint8_t* p, size_t length) {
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

}  // namespace

const uint8_t* CTelemetryTrackReader::Window::Get(CTelemetryTrackReader& reader, uint64_t offset,
                                                  size_t length, uint64_t end, const uint8_t* held,
                                                  size_t heldLength) {
    if (offset > reader.size_ || length > reader.size_ - offset)
        return nullptr;
    if (reader.memory_)
        return reader.memory_ + offset;
    if (offset >= start_ && offset - start_ <= length_ && length <= length_ - (offset - start_))
        return data_ + (offset - start_);
    const uint64_t last =
        std::min<uint64_t>(std::max<uint64_t>(end, offset + length), reader.size_);
    const size_t wanted = size_t(std::min<uint64_t>(last - offset, kTableWindow));
    if (length > wanted)
        return nullptr;
    if (!block_)
        block_.reset(new uint8_t[kTableWindow + 2 * kCopyAlign]);  // only bytes read are used
    if (size_t own = HeldFrom(offset)) {
        held = data_ + (offset - start_);
        heldLength = own;
    }
    // What is at hand from offset on stays; only the rest is read.
    const size_t kept = std::min(heldLength, wanted);
    uint8_t* const data = PlaceFor(block_.get(), offset);
    if (kept > 0)
        std::memmove(data, held, kept);
    length_ = 0;
    data_ = data;
    if (!reader.ReadForWindow(offset + kept, wanted - kept, data_ + kept))
        return nullptr;
    start_ = offset;
    length_ = wanted;
    return data_;
}

size_t CTelemetryTrackReader::Window::HeldFrom(uint64_t offset) const {
    return offset >= start_ && offset - start_ < length_ ? length_ - size_t(offset - start_) : 0;
}

void CTelemetryTrackReader::Window::Adopt(uint64_t offset, const uint8_t* bytes, size_t length) {
    if (!block_)
        block_.reset(new uint8_t[kTableWindow + 2 * kCopyAlign]);
    data_ = PlaceFor(block_.get(), offset);
    length_ = std::min<size_t>(length, kTableWindow);
    start_ = offset;
    std::memcpy(data_, bytes, length_);
}

void CTelemetryTrackReader::Window::Release() {
    block_.reset();
    data_ = nullptr;
    start_ = 0;
    length_ = 0;
}

void CTelemetryTrackReader::Table::Set(CTelemetryTrackReader* reader, uint64_t start,
                                       uint64_t count, size_t entrySize) {
    reader_ = reader;
    start_ = start;
    count_ = count;
    entrySize_ = entrySize;
    size_t held = 0;
    const uint8_t* bytes = reader->memory_ ? nullptr : reader->HeldMovieBytes(start, &held);
    if (bytes)
        window_.Adopt(start, bytes, size_t(std::min<uint64_t>(held, count * entrySize)));
}

void CTelemetryTrackReader::Table::Release() {
    window_.Release();
    *this = Table();
}

inline const uint8_t* CTelemetryTrackReader::Table::Entries(uint64_t index, uint64_t* available) {
    // The entries lie inside the movie box, which lies inside the file: no sum overflows.
    const uint64_t at = start_ + index * entrySize_;
    const uint8_t* entry = nullptr;
    if (reader_->memory_) {
        entry = reader_->memory_ + at;
        *available = count_ - index;
        return entry;
    }
    uint64_t held = window_.HeldFrom(at) / entrySize_;
    if (held > 0) {
        *available = std::min(held, count_ - index);
        return window_.At(at);
    }
    {
        // Whole entries a read, so that the next one starts with an entry.
        const uint64_t end = at + std::min<uint64_t>((count_ - index) * entrySize_,
                                                     kTableWindow / entrySize_ * entrySize_);
        entry = window_.Get(*reader_, at, entrySize_, end);
        if (!entry) {
            reader_->Stop();
            *available = 0;
            return nullptr;
        }
        held = window_.HeldFrom(at) / entrySize_;
    }
    *available = std::min(held, count_ - index);
    return entry;
}

// A box of the movie, by where it lies in the file.
struct CTelemetryTrackReader::MovieBox {
    uint32_t type = 0;
    uint64_t start = 0;  // of the payload
    uint64_t size = 0;
    bool found = false;
};

// Walks the child boxes of a box of the movie, reading only their headers.
class CTelemetryTrackReader::MovieChildren {
public:
    MovieChildren(CTelemetryTrackReader* reader, uint64_t start, uint64_t size)
        : reader_(reader), pos_(start), end_(start + size) {}
    explicit MovieChildren(CTelemetryTrackReader* reader, const MovieBox& box)
        : MovieChildren(reader, box.start, box.size) {}

    // Next child; false at the end or at a malformed header.
    bool Next(MovieBox* box) {
        uint8_t header[16];
        if (end_ - pos_ < 8 || !reader_->ReadMovieBytes(pos_, 8, header))
            return false;
        uint64_t boxSize = Be32(header);
        box->type = Be32(header + 4);
        uint64_t headerSize = 8;
        if (boxSize == 1) {
            if (end_ - pos_ < 16 || !reader_->ReadMovieBytes(pos_ + 8, 8, header + 8))
                return false;
            boxSize = Be64(header + 8);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = end_ - pos_;
        }
        if (boxSize < headerSize || boxSize > end_ - pos_)
            return false;
        box->start = pos_ + headerSize;
        box->size = boxSize - headerSize;
        box->found = true;
        pos_ += boxSize;
        return true;
    }

    // The first child of each type asked for (`boxes` found false when there is none).
    template <size_t N>
    void FindFirst(const char* const (&types)[N], MovieBox* const (&boxes)[N]) {
        size_t missing = N;
        MovieBox child;
        while (missing > 0 && Next(&child)) {
            for (size_t i = 0; i < N; ++i) {
                if (!boxes[i]->found && child.type == Fourcc(types[i])) {
                    *boxes[i] = child;
                    --missing;
                }
            }
        }
    }

private:
    CTelemetryTrackReader* reader_;
    uint64_t pos_;
    uint64_t end_;
};

inline uint64_t CTelemetryTrackReader::SamplePlaces::ChunkOffset(uint64_t chunk) {
    const uint8_t* p = chunkOffsets->Entry(chunk - 1);
    // A chunk whose place cannot be read lies nowhere in the file (the reader has stopped).
    if (!p)
        return UINT64_MAX;
    return wideOffsets ? Be64(p) : uint64_t(Be32(p));
}

bool CTelemetryTrackReader::SamplePlaces::EnterChunk() {
    for (;;) {
        if (inRun_ && chunk_ + 1 < chunkEnd_ && chunk_ + 1 <= chunkCount) {
            ++chunk_;
            offset_ = ChunkOffset(chunk_);
            inChunk_ = 0;
            if (perChunk_ > 0)
                return true;
            continue;
        }
        if (inRun_)
            ++run_;
        inRun_ = false;
        if (run_ >= runCount)
            return false;
        const uint8_t* run = runs->Entry(run_);
        if (!run)
            return false;
        const uint64_t firstChunk = Be32(run);
        const uint64_t samples = Be32(run + 4);
        uint64_t nextFirst = chunkCount + 1;
        if (run_ + 1 < runCount) {
            const uint8_t* next = runs->Entry(run_ + 1);
            if (!next)
                return false;
            nextFirst = Be32(next);
        }
        if (firstChunk < 1 || nextFirst <= firstChunk) {
            ++run_;
            continue;
        }
        inRun_ = true;
        chunk_ = firstChunk - 1;
        chunkEnd_ = nextFirst;
        perChunk_ = samples;
        inChunk_ = perChunk_;
    }
}

inline bool CTelemetryTrackReader::SamplePlaces::NextChunk() {
    // The next chunk of the same entry is the common case; EnterChunk finds any other.
    if (inRun_ && perChunk_ > 0 && chunk_ + 1 < chunkEnd_ && chunk_ + 1 <= chunkCount) {
        ++chunk_;
        offset_ = ChunkOffset(chunk_);
        inChunk_ = 0;
        return true;
    }
    return EnterChunk();
}

inline bool CTelemetryTrackReader::SamplePlaces::Current(uint64_t* offset, uint32_t* size) {
    if (index_ >= count || (inChunk_ >= perChunk_ && !NextChunk()))
        return false;
    uint32_t sampleSize = constantSize;
    if (!sampleSize) {
        const uint8_t* entry = sizes->Entry(index_);
        if (!entry)
            return false;
        sampleSize = Be32(entry);
    }
    *offset = offset_;
    *size = sampleSize;
    return true;
}

uint64_t CTelemetryTrackReader::SamplePlaces::RestOfChunk(uint64_t most) {
    // Samples this close behind one another are read in one go: a few KiB more are cheaper
    // than another read call. A sample's text is at most kMaxTextSample long.
    const uint64_t left = std::min(perChunk_ - std::min(inChunk_, perChunk_), count - index_);
    if (left == 0)
        return 0;
    if (constantSize) {
        const uint64_t text = std::min<uint64_t>(constantSize, kMaxTextSample);
        if (constantSize - text > kMaxGapInOneRead)
            return std::min(text, most);
        return std::min((std::min(left, most) - 1) * constantSize + text, most);
    }
    uint64_t available = 0;
    const uint8_t* entry = sizes->Entries(index_, &available);
    if (!entry)
        return 0;
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < std::min(left, available) && bytes < most; ++i) {
        const uint64_t size = Be32(entry + i * 4);
        const uint64_t text = std::min<uint64_t>(size, kMaxTextSample);
        bytes += text;
        if (size - text > kMaxGapInOneRead)
            break;
        bytes += size - text;
    }
    return std::min(bytes, most);
}

inline void CTelemetryTrackReader::SamplePlaces::Pass(uint32_t size) {
    if (offset_ < fileSize)
        offset_ += size;
    ++inChunk_;
    ++index_;
}

bool CTelemetryTrackReader::SamplePlaces::Next(uint64_t* offset, uint32_t* size) {
    if (!Current(offset, size))
        return false;
    Pass(*size);
    return true;
}

// Always inlined into its caller, so that what the visit keeps stays in registers. A visit
// refuses a sample that lies beyond what it can see, which includes every sample beyond the
// end of the file: those are then passed a chunk at a time here.
template <class Visit>
__attribute__((always_inline)) inline uint64_t CTelemetryTrackReader::SamplePlaces::Walk(
    uint64_t most, Visit visit) {
    uint64_t passed = 0;
    while (passed < most && index_ < count) {
        if (inChunk_ >= perChunk_ && !NextChunk())
            break;
        const uint64_t room = std::min(most - passed, count - index_);
        if (offset_ >= fileSize) {
            const uint64_t k = std::min(perChunk_ - inChunk_, room);
            inChunk_ += k;
            index_ += k;
            passed += k;
            continue;
        }
        uint64_t k = 0;
        uint64_t n = 0;
        if (constantSize == 1) {
            // Samples too small for a text hold no line, wherever they lie.
            n = perChunk_ == 1 ? std::min(std::min(chunkEnd_ - 1, chunkCount) - chunk_ + 1, room)
                               : std::min(perChunk_ - inChunk_, room);
            k = n;
            if (perChunk_ == 1) {
                chunk_ += k - 1;
                inChunk_ = 1;
            } else {
                inChunk_ += k;
            }
        } else if (perChunk_ == 1 && constantSize != 0) {
            // One sample a chunk, all of one size: the chunk offsets are walked straight, as
            // far as the window on them holds.
            n = std::min(std::min(chunkEnd_ - 1, chunkCount) - chunk_ + 1, room);
            uint64_t available = 0;
            const uint8_t* entry = n > 1 ? chunkOffsets->Entries(chunk_, &available) : nullptr;
            n = entry ? std::min(n, available + 1) : 1;
            const uint32_t size = constantSize;
            uint64_t offset = offset_;
            if (visit(offset, size, index_)) {
                k = 1;
                if (wideOffsets) {
                    for (; k < n; ++k) {
                        offset = Be64(entry + (k - 1) * 8);
                        if (!visit(offset, size, index_ + k))
                            break;
                    }
                } else {
                    for (; k < n; ++k) {
                        offset = Be32(entry + (k - 1) * 4);
                        if (!visit(offset, size, index_ + k))
                            break;
                    }
                }
            }
            if (k == n) {
                // Standing after the sample of the last chunk passed.
                chunk_ += k - 1;
                inChunk_ = 1;
                offset_ = offset + size;
            } else if (k > 0) {
                chunk_ += k;
                inChunk_ = 0;
                offset_ = offset;
            }
        } else {
            n = std::min(perChunk_ - inChunk_, room);
            uint64_t offset = offset_;
            if (constantSize != 0) {
                const uint32_t size = constantSize;
                for (; k < n && offset < fileSize && visit(offset, size, index_ + k); ++k)
                    offset += size;
            } else {
                uint64_t available = 0;
                const uint8_t* entry = sizes->Entries(index_, &available);
                if (!entry)
                    break;
                n = std::min(n, available);
                for (; k < n && offset < fileSize; ++k) {
                    const uint32_t size = Be32(entry + k * 4);
                    if (!visit(offset, size, index_ + k))
                        break;
                    offset += size;
                }
            }
            offset_ = offset;
            inChunk_ += k;
        }
        index_ += k;
        passed += k;
        // Refused inside the file: that sample goes the whole way.
        if (k < n && offset_ < fileSize)
            break;
    }
    return passed;
}

inline int32_t CTelemetryTrackReader::SampleClock::Ms() const {
    return static_cast<int32_t>(std::min<uint64_t>((whole_ + emptyNs) / 1'000'000, INT32_MAX));
}

void CTelemetryTrackReader::SampleClock::Recompute() {
    const uint64_t media = time_ > mediaStart ? time_ - mediaStart : 0;
    whole_ = ScaleToNs(media, timescale);
    rest_ = (media % timescale) * 1'000'000'000ull % timescale;
}

void CTelemetryTrackReader::SampleClock::AdvanceSlowly(uint64_t samples) {
    while (samples > 0) {
        if (left_ == 0) {
            // Samples beyond the time table keep the last time.
            if (entry_ >= timeCount)
                return;
            const uint8_t* entry = times->Entry(entry_);
            if (!entry)
                return;
            left_ = Be32(entry);
            delta_ = Be32(entry + 4);
            stepWhole_ = delta_ * 1'000'000'000ull / timescale;
            stepRest_ = delta_ * 1'000'000'000ull % timescale;
            ++entry_;
            continue;
        }
        const uint64_t step = std::min(samples, left_);
        if (step == 1 && StepExactly()) {
            --samples;
            continue;
        }
        time_ += step * delta_;
        Recompute();
        left_ -= step;
        samples -= step;
    }
}

inline bool CTelemetryTrackReader::SampleClock::StepExactly() {
    Run run = TakeRun();
    if (run.left == 0)
        return false;
    run.Step();
    PutRun(run);
    return true;
}

inline CTelemetryTrackReader::SampleClock::Run CTelemetryTrackReader::SampleClock::TakeRun() const {
    // Far beyond any recording's length the time shows as INT32_MAX ms anyway.
    constexpr uint64_t kSaturated = uint64_t(1) << 62;
    Run run;
    if (time_ >= mediaStart && whole_ < kSaturated && emptyNs < kSaturated)
        run.left = std::min(left_, (kSaturated - whole_) / (stepWhole_ + 1));
    run.taken = run.left;
    // The empty edits' time is counted in, so that a step's time is one division away.
    run.whole = whole_ + emptyNs;
    run.rest = rest_;
    run.stepWhole = stepWhole_;
    run.stepRest = stepRest_;
    run.timescale = timescale;
    return run;
}

inline void CTelemetryTrackReader::SampleClock::PutRun(const Run& run) {
    time_ += (run.taken - run.left) * delta_;
    left_ -= run.taken - run.left;
    whole_ = run.whole - emptyNs;
    rest_ = run.rest;
}

inline void CTelemetryTrackReader::SampleClock::Run::Step() {
    whole += stepWhole;
    rest += stepRest;
    if (rest >= timescale) {
        rest -= timescale;
        ++whole;
    }
    --left;
}

inline int32_t CTelemetryTrackReader::SampleClock::Run::Ms() const {
    return static_cast<int32_t>(std::min<uint64_t>(whole / 1'000'000, INT32_MAX));
}

inline void CTelemetryTrackReader::SampleClock::Advance(uint64_t samples) {
    // A few steps cost less than working the time out anew.
    if (samples <= 8) {
        while (samples > 0 && StepExactly())
            --samples;
    }
    if (samples > 0)
        AdvanceSlowly(samples);
}

CTelemetryTrackReader::CTelemetryTrackReader() = default;

CTelemetryTrackReader::~CTelemetryTrackReader() {
    Close();
}

void CTelemetryTrackReader::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    memory_ = nullptr;
    size_ = 0;
    bufferData_ = nullptr;
    bufferStart_ = 0;
    bufferLength_ = 0;
    view_ = nullptr;
    viewStart_ = 0;
    viewLength_ = 0;
    readAhead_ = kWalkAhead;
    movieStart_ = 0;
    movieWindow_.Release();
    movieAhead_ = 0;
    movieLastEnd_ = 0;
    movieHeaderStart_ = 0;
    movieHeaderLength_ = 0;
    sizeTable_.Release();
    chunkTable_.Release();
    runTable_.Release();
    timeTable_.Release();
    places_ = SamplePlaces();
    clock_ = SampleClock();
    open_ = false;
    ended_ = false;
    cut_ = false;
    text_ = nullptr;
    textLength_ = 0;
    textPos_ = 0;
    textSample_ = 0;
    textTimeMs_ = 0;
    textTimeKnown_ = false;
    textGaveLine_ = false;
    clockSample_ = 0;
    readsThisCall_ = 0;
    foundCount_ = 0;
    bytesRead_ = 0;
    readCalls_ = 0;
    bytesExamined_ = 0;
    examinedBound_ = 0;
    failedReadsInARow_ = 0;
}

bool CTelemetryTrackReader::OpenFile(const std::string& path) {
    Close();
    readFailure_ = ReadFailure();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return false;
    }
    size_ = static_cast<uint64_t>(info.st_size);
    if (!Parse()) {
        Close();
        return false;
    }
    return true;
}

bool CTelemetryTrackReader::OpenMemory(const uint8_t* data, size_t size) {
    Close();
    readFailure_ = ReadFailure();
    memory_ = data;
    size_ = data ? size : 0;
    SetView();
    if (!Parse()) {
        Close();
        return false;
    }
    return true;
}

void CTelemetryTrackReader::SetView() {
    view_ = memory_ ? memory_ : bufferData_;
    viewStart_ = memory_ ? 0 : bufferStart_;
    viewLength_ = memory_ ? static_cast<size_t>(size_) : bufferLength_;
}

inline const uint8_t* CTelemetryTrackReader::Buffered(uint64_t offset, size_t length) const {
    // The view lies inside the file, so what it holds is in the file.
    if (offset < viewStart_ || offset - viewStart_ > viewLength_ ||
        length > viewLength_ - (offset - viewStart_))
        return nullptr;
    return view_ + (offset - viewStart_);
}

const uint8_t* CTelemetryTrackReader::Fetch(uint64_t offset, size_t length, uint64_t plannedEnd) {
    if (offset > size_ || length > size_ - offset)
        return nullptr;
    if (const uint8_t* held = Buffered(offset, length))
        return held;

    const uint64_t end = std::min<uint64_t>(
        std::max<uint64_t>(offset + length, std::min(plannedEnd, size_)), offset + kBufferSize);
    if (!buffer_)
        buffer_.reset(
            new uint8_t[kBufferSize + 2 * kCopyAlign]);  // not zeroed: only bytes read are used
    // What the buffer already holds of the new range stays; only the rest is read.
    size_t kept = 0;
    uint8_t* const data = PlaceFor(buffer_.get(), offset);
    if (offset >= bufferStart_ && offset - bufferStart_ < bufferLength_) {
        kept = bufferLength_ - static_cast<size_t>(offset - bufferStart_);
        std::memmove(data, bufferData_ + (offset - bufferStart_), kept);
    }
    bufferData_ = data;
    bufferStart_ = offset;
    bufferLength_ = kept;
    SetView();
    const size_t wanted = static_cast<size_t>(end - offset);
    if (bytesRead_ + (wanted - kept) > 2 * size_ + kSlackBytes) {
        Stop();
        return nullptr;
    }
    while (bufferLength_ < wanted) {
        const ssize_t got = ::pread(fd_, bufferData_ + bufferLength_, wanted - bufferLength_,
                                    static_cast<off_t>(offset + bufferLength_));
        ++readCalls_;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                NoteReadFailure(errno, offset + bufferLength_);
            ++failedReadsInARow_;
            break;
        }
        failedReadsInARow_ = 0;
        bytesRead_ += static_cast<uint64_t>(got);
        bufferLength_ += static_cast<size_t>(got);
    }
    SetView();
    return bufferLength_ >= length ? bufferData_ : nullptr;
}

const uint8_t* CTelemetryTrackReader::FetchSample(uint64_t offset, size_t length, uint32_t size) {
    uint64_t plannedEnd = 0;
    if (bufferLength_ > 0 && offset >= bufferStart_ &&
        offset <= bufferStart_ + bufferLength_ + kFollowingGap) {
        // The samples go on where the last read ended: each read takes twice as much as the
        // one before, up to the buffer, so a track of small samples costs a few reads. The
        // movie header behind the media is not read again.
        readAhead_ = std::min<uint64_t>(readAhead_ * 2, kBufferSize);
        plannedEnd = offset + readAhead_;
        if (offset < movieStart_)
            plannedEnd = std::min(plannedEnd, movieStart_);
    } else {
        readAhead_ = kWalkAhead;
        plannedEnd = PlanSampleRead(offset, size);
    }
    return Fetch(offset, length, plannedEnd);
}

uint64_t CTelemetryTrackReader::PlanSampleRead(uint64_t offset, uint32_t size) {
    // The samples of the chunk behind this one come in the same read, as far as the buffer.
    return offset +
           std::max<uint64_t>(std::min(size, kMaxTextSample), places_.RestOfChunk(kBufferSize));
}

bool CTelemetryTrackReader::ReadDirect(uint64_t offset, size_t length, uint8_t* out) {
    size_t have = 0;
    while (have < length) {
        const ssize_t got =
            ::pread(fd_, out + have, length - have, static_cast<off_t>(offset + have));
        ++readCalls_;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                NoteReadFailure(errno, offset + have);
            return false;
        }
        bytesRead_ += static_cast<uint64_t>(got);
        have += static_cast<size_t>(got);
    }
    return true;
}

void CTelemetryTrackReader::NoteReadFailure(int error, uint64_t offset) {
    // The first failure is where the track stopped being whole; later ones follow from it.
    if (!readFailure_) {
        readFailure_.error = error != 0 ? error : EIO;
        readFailure_.offset = offset;
    }
}

bool CTelemetryTrackReader::ReadForWindow(uint64_t offset, size_t length, uint8_t* out) {
    if (bytesRead_ + length > 2 * size_ + kSlackBytes) {
        Stop();
        return false;
    }
    if (ReadDirect(offset, length, out)) {
        failedReadsInARow_ = 0;
        return true;
    }
    ++failedReadsInARow_;
    return false;
}

const uint8_t* CTelemetryTrackReader::HeldMovieBytes(uint64_t offset, size_t* held) {
    if (const uint8_t* bytes = Buffered(offset, 1)) {
        *held = viewLength_ - size_t(offset - viewStart_);
        return bytes;
    }
    if ((*held = movieWindow_.HeldFrom(offset)) > 0)
        return movieWindow_.Get(*this, offset, 1, offset);
    if (offset >= movieHeaderStart_ && offset - movieHeaderStart_ < movieHeaderLength_) {
        *held = movieHeaderLength_ - size_t(offset - movieHeaderStart_);
        return movieHeader_ + (offset - movieHeaderStart_);
    }
    *held = 0;
    return nullptr;
}

bool CTelemetryTrackReader::ReadMovieBytes(uint64_t offset, size_t length, uint8_t* out) {
    if (offset > size_ || length > size_ - offset || length > sizeof movieHeader_)
        return false;
    const bool close = offset >= movieLastEnd_ && offset - movieLastEnd_ <= kSmallBox;
    movieLastEnd_ = offset + length;
    size_t held = 0;
    const uint8_t* bytes = HeldMovieBytes(offset, &held);
    if (bytes && held >= length) {
        std::memcpy(out, bytes, length);
        return true;
    }
    if (!close) {
        // Behind a large box (a sample table, another track's media): the header and what
        // follows it are read on their own, so that the window keeps what it holds.
        const size_t wanted = size_t(std::min<uint64_t>(sizeof movieHeader_, size_ - offset));
        uint8_t header[sizeof movieHeader_];
        if (held > 0)  // nothing at hand: bytes is null
            std::memcpy(header, bytes, held);
        if (!ReadForWindow(offset + held, wanted - held, header + held))
            return false;
        std::memcpy(movieHeader_, header, wanted);
        movieHeaderStart_ = offset;
        movieHeaderLength_ = wanted;
        std::memcpy(out, movieHeader_, length);
        return true;
    }
    // Headers close behind the ones before come in reads that double while they keep coming.
    movieAhead_ =
        movieAhead_ ? std::min<uint64_t>(movieAhead_ * 2, kTableWindow) : kMovieAheadFirst;
    bytes = movieWindow_.Get(*this, offset, length, offset + movieAhead_, bytes, held);
    if (!bytes)
        return false;
    std::memcpy(out, bytes, length);
    return true;
}

bool CTelemetryTrackReader::Parse() {
    // Top-level boxes are read by their headers only, so the media data is skipped. Headers
    // close behind one another come through the buffer, which reads further ahead the longer
    // they keep coming (a file of tiny boxes costs one read per buffer, not one per box). The
    // header behind a large box is read on its own, so the buffer keeps what it holds: often
    // the first text samples, right after the file type box.
    uint64_t offset = 0;
    uint64_t ahead = kWalkAhead;
    uint64_t lastHeaderEnd = 0;
    const uint32_t movieType = Fourcc("moov");
    while (offset < size_ && size_ - offset >= 8) {
        // Plain headers already at hand are walked over here, in as few steps as can be.
        const uint8_t* held = memory_ ? memory_ : bufferData_;
        const uint64_t heldStart = memory_ ? 0 : bufferStart_;
        const uint64_t heldEnd = memory_ ? size_ : bufferStart_ + bufferLength_;
        while (offset >= heldStart && offset + 16 <= heldEnd) {
            const uint8_t* p = held + (offset - heldStart);
            const uint32_t plainSize = Be32(p);
            if (plainSize < 8 || plainSize > size_ - offset || Be32(p + 4) == movieType)
                break;
            offset += plainSize;
            if (plainSize == 8)
                offset += PassEmptyBoxes(held + (offset - heldStart), size_t(heldEnd - offset));
            lastHeaderEnd = offset - plainSize + 8;
        }
        if (offset >= size_ || size_ - offset < 8)
            break;
        uint8_t own[16];
        const uint8_t* header = Buffered(offset, 8);
        const bool close = offset - lastHeaderEnd <= kSmallBox;
        if (!header && close) {
            const bool sequential = bufferLength_ > 0 && offset == bufferStart_ + bufferLength_;
            ahead = sequential ? std::min<uint64_t>(ahead * 2, kBufferSize) : kWalkAhead;
            header = Fetch(offset, 8, offset + ahead);
        } else if (!header) {
            header = memory_ || ReadDirect(offset, 8, own) ? (memory_ ? memory_ + offset : own)
                                                           : nullptr;
        }
        if (!header)
            return false;
        uint64_t boxSize = Be32(header);
        const uint32_t type = Be32(header + 4);
        uint64_t headerSize = 8;
        if (boxSize == 1) {
            if (size_ - offset < 16)
                return false;
            if (header == own) {
                if (!ReadDirect(offset + 8, 8, own + 8))
                    return false;
            } else if (!(header = Fetch(offset, 16, offset + ahead))) {
                return false;
            }
            boxSize = Be64(header + 8);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = size_ - offset;
        }
        if (boxSize < headerSize || boxSize > size_ - offset)
            return false;
        lastHeaderEnd = offset + headerSize;
        if (type == movieType) {
            movieStart_ = offset;
            if (boxSize - headerSize > kMaxMovieBox)
                return false;
            // Only the headers and the few small boxes the text track needs are read; its
            // sample tables are read as the samples go, through windows of their own.
            const bool parsed = ParseMovie(offset + headerSize, boxSize - headerSize);
            movieWindow_.Release();
            return parsed;
        }
        offset += boxSize;
    }
    return false;
}

// What the movie box says of its first text track.
struct CTelemetryTrackReader::TextTrack {
    uint32_t timescale = 0;
    uint64_t emptyMovieTime = 0;  // empty edits before the first media edit, in movie time
    int64_t mediaStart = 0;
    MovieBox stts, stsc, stsz, chunkOffsets;
    bool wideOffsets = false;
};

bool CTelemetryTrackReader::ParseMovie(uint64_t start, uint64_t size) {
    // The movie timescale is that of the first movie header, the track the first timed-text
    // one, both before any malformed header.
    uint32_t movieTimescale = 0;
    bool haveHeader = false;
    bool haveTrack = false;
    TextTrack track;
    MovieChildren children(this, start, size);
    MovieBox box;
    while (!(haveHeader && haveTrack) && children.Next(&box)) {
        if (box.type == Fourcc("mvhd") && !haveHeader) {
            haveHeader = true;
            uint8_t header[24] = {};
            if (box.size >= 4 &&
                ReadMovieBytes(box.start, std::min<size_t>(box.size, 24), header)) {
                const size_t at = header[0] == 1 ? 20 : 12;
                if (box.size >= at + 4)
                    movieTimescale = Be32(header + at);
            }
        } else if (box.type == Fourcc("trak") && !haveTrack) {
            const int found = ParseTrack(box, &track);
            if (found < 0)
                return false;
            haveTrack = found > 0;
        }
    }
    if (!haveTrack)
        return false;

    // Counts are taken as far as the tables hold them; the samples as far as the bound.
    uint8_t sizeHeader[12], offsetHeader[8], runHeader[8], timeHeader[8];
    if (!ReadMovieBytes(track.stsz.start, 12, sizeHeader) ||
        !ReadMovieBytes(track.chunkOffsets.start, 8, offsetHeader) ||
        !ReadMovieBytes(track.stsc.start, 8, runHeader) ||
        !ReadMovieBytes(track.stts.start, 8, timeHeader))
        return false;
    const size_t offsetSize = track.wideOffsets ? 8 : 4;
    SamplePlaces places;
    places.constantSize = Be32(sizeHeader + 4);
    places.declared = Be32(sizeHeader + 8);
    if (places.constantSize == 0)
        places.declared = std::min<uint64_t>(places.declared, (track.stsz.size - 12) / 4);
    sizeTable_.Set(this, track.stsz.start + 12, places.declared, 4);
    places.sizes = &sizeTable_;
    places.count = std::min(places.declared, kMaxSamples);
    places.chunkCount =
        std::min<uint64_t>(Be32(offsetHeader + 4), (track.chunkOffsets.size - 8) / offsetSize);
    chunkTable_.Set(this, track.chunkOffsets.start + 8, places.chunkCount, offsetSize);
    places.chunkOffsets = &chunkTable_;
    places.wideOffsets = track.wideOffsets;
    places.runCount = std::min<uint64_t>(Be32(runHeader + 4), (track.stsc.size - 8) / 12);
    runTable_.Set(this, track.stsc.start + 8, places.runCount, 12);
    places.runs = &runTable_;
    places.fileSize = size_;
    SampleClock clock;
    clock.timeCount = std::min<uint64_t>(Be32(timeHeader + 4), (track.stts.size - 8) / 8);
    timeTable_.Set(this, track.stts.start + 8, clock.timeCount, 8);
    clock.times = &timeTable_;
    clock.timescale = track.timescale;
    clock.mediaStart = track.mediaStart > 0 ? uint64_t(track.mediaStart) : 0;
    clock.emptyNs = movieTimescale ? ScaleToNs(track.emptyMovieTime, movieTimescale) : 0;
    places_ = places;
    clock_ = clock;
    examinedBound_ = size_ - (start - movieStart_ + size) + kMaxTextSample;
    open_ = true;
    return true;
}

int CTelemetryTrackReader::ParseTrack(const MovieBox& trak, TextTrack* track) {
    // 1: a timed-text track; 0: another track; -1: a timed-text track whose tables are too
    // short to read, which ends the parse.
    MovieBox mdia, edts, mdhd, minf, stbl, stsd, stts, stsc, stsz, co64, stco;
    MovieChildren(this, trak).FindFirst({"mdia", "edts"}, {&mdia, &edts});
    if (mdia.found)
        MovieChildren(this, mdia).FindFirst({"mdhd", "minf"}, {&mdhd, &minf});
    if (minf.found)
        MovieChildren(this, minf).FindFirst({"stbl"}, {&stbl});
    if (stbl.found) {
        MovieChildren(this, stbl)
            .FindFirst({"stsd", "stts", "stsc", "stsz", "co64", "stco"},
                       {&stsd, &stts, &stsc, &stsz, &co64, &stco});
    }
    if (!mdhd.found || !stsd.found)
        return 0;
    // The sample description decides: a timed-text entry, whatever the handler says.
    uint8_t description[16];
    if (stsd.size < 16 || !ReadMovieBytes(stsd.start, 16, description) ||
        Be32(description + 4) < 1 || Be32(description + 12) != Fourcc("tx3g"))
        return 0;
    uint32_t timescale = 0;
    uint8_t header[24] = {};
    if (mdhd.size >= 4 && ReadMovieBytes(mdhd.start, std::min<size_t>(mdhd.size, 24), header)) {
        const size_t at = header[0] == 1 ? 20 : 12;
        if (mdhd.size >= at + 4)
            timescale = Be32(header + at);
    }
    if (timescale == 0 || !stts.found || !stsc.found || !stsz.found || !(co64.found || stco.found))
        return 0;
    // Edit list: empty edits before the first media edit shift the track; the first media
    // edit's start is where presentation begins.
    TextTrack found;
    MovieBox elst;
    if (edts.found)
        MovieChildren(this, edts).FindFirst({"elst"}, {&elst});
    uint8_t editHeader[8];
    if (elst.found && elst.size >= 8 && ReadMovieBytes(elst.start, 8, editHeader)) {
        const bool wideEdit = editHeader[0] == 1;
        const size_t entrySize = wideEdit ? 20 : 12;
        const uint64_t count =
            std::min<uint64_t>(Be32(editHeader + 4), (elst.size - 8) / entrySize);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t e[20];
            if (!ReadMovieBytes(elst.start + 8 + i * entrySize, entrySize, e))
                break;
            const uint64_t duration = wideEdit ? Be64(e) : Be32(e);
            const int64_t mediaTime =
                wideEdit ? static_cast<int64_t>(Be64(e + 8)) : static_cast<int32_t>(Be32(e + 4));
            if (mediaTime < 0) {
                if (found.emptyMovieTime <= std::numeric_limits<uint64_t>::max() - duration)
                    found.emptyMovieTime += duration;
                continue;
            }
            found.mediaStart = mediaTime;
            break;
        }
    }
    found.chunkOffsets = co64.found ? co64 : stco;
    found.wideOffsets = co64.found;
    if (stsz.size < 12 || found.chunkOffsets.size < 8 || stsc.size < 8 || stts.size < 8)
        return -1;
    found.timescale = timescale;
    found.stts = stts;
    found.stsc = stsc;
    found.stsz = stsz;
    *track = found;
    return 1;
}

// Lines into a batch: the lines found lie in the buffer, and those close together there (the
// lines of one sample, or the samples of a chunk one after the other) are copied in one piece.
class CTelemetryTrackReader::BatchOutput {
public:
    BatchOutput(CTelemetryLineBatch* batch, size_t maxLines) : batch_(batch), room_(maxLines) {}

    size_t Room() const { return room_; }
    static size_t MaxLine() { return CTelemetryLineBatch::kMaxLine; }
    void Take(const FoundLine* lines, size_t count) {
        if (count == 0)
            return;
        size_t first = 0;
        const char* start = lines[0].text;
        const char* end = start + lines[0].length;
        for (size_t i = 1; i < count; ++i) {
            const char* text = lines[i].text;
            // Before the text so far or far behind it, or making it too long: a text of its own.
            if (size_t(text - end) > kJoinGap ||
                size_t(text + lines[i].length - start) > kMaxText) {
                batch_->AddLinesIn(std::string_view(start, size_t(end - start)), lines + first,
                                   i - first);
                first = i;
                start = text;
            }
            end = text + lines[i].length;
        }
        batch_->AddLinesIn(std::string_view(start, size_t(end - start)), lines + first,
                           count - first);
        room_ -= count;
    }

private:
    static constexpr size_t kJoinGap = 64;
    static constexpr size_t kMaxText = kBufferSize;
    CTelemetryLineBatch* batch_;
    size_t room_;
};

// One line into the caller's buffer.
class CTelemetryTrackReader::OneLineOutput {
public:
    OneLineOutput(char* buffer, int capacity) : buffer_(buffer), capacity_(size_t(capacity)) {}

    size_t Room() const { return given_ ? 0 : 1; }
    size_t MaxLine() const { return capacity_ - 1; }
    void Take(const FoundLine* lines, size_t count) {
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

void CTelemetryTrackReader::Stop() {
    ended_ = true;
    cut_ = true;
    text_ = nullptr;
}

bool CTelemetryTrackReader::GoOnAfterFailedRead() {
    if (failedReadsInARow_ >= kMaxFailedReadsInARow)
        Stop();
    return !ended_;
}

inline int32_t CTelemetryTrackReader::TimeOf(uint64_t sample) {
    clock_.Advance(sample - clockSample_);
    clockSample_ = sample;
    return clock_.Ms();
}

inline int32_t CTelemetryTrackReader::TextTimeMs() {
    if (!textTimeKnown_) {
        textTimeMs_ = TimeOf(textSample_);
        textTimeKnown_ = true;
    }
    return textTimeMs_;
}

template <class Output>
void CTelemetryTrackReader::HandOut(Output& out) {
    out.Take(found_.get(), foundCount_);
    foundCount_ = 0;
}

uint64_t CTelemetryTrackReader::WalkSamples(uint64_t most, size_t room, size_t maxLine,
                                            uint64_t* lines) {
    // The samples the buffer holds that are too small for a text, whose text is empty, or that
    // hold a single line: each one is taken as TakeSample and GiveLines would take it, in a
    // few dozen instructions. Any other sample ends the walk and goes the whole way.
    *lines = 0;
    if (viewLength_ < 2)
        return 0;
    const uint8_t* const view = view_;
    const uint64_t viewStart = viewStart_;
    const size_t viewLength = viewLength_;
    // A header at `lastHead` or before lies in the view; a place before the view wraps round
    // to far beyond it.
    const uint64_t lastHead = viewLength - 2;
    uint64_t examinedRoom = examinedBound_ - bytesExamined_;
    FoundLine* const found = found_.get() + foundCount_;
    FoundLine* out = found;
    FoundLine* const outEnd = found + room;
    // The walk notes each line's sample (from the first it sees on); the times are worked out
    // after it, so that the walk keeps fewer values at hand.
    const uint64_t firstSample = places_.Index();
    const uint64_t passed = places_.Walk(
        most, [&](uint64_t offset, uint32_t size, uint64_t sample) __attribute__((always_inline)) {
            if (size < 2)
                return true;
            const uint64_t at = offset - viewStart;
            if (at > lastHead)
                return false;
            const uint8_t* head = view + at;
            uint16_t raw = 0;
            std::memcpy(&raw, head, 2);
            if (raw == 0) {
                // An empty text, the commonest sample without a line.
                if (examinedRoom < 2)
                    return false;
                examinedRoom -= 2;
                return true;
            }
            const size_t length = std::min<size_t>(Be16(head), size - 2);
            if (2 + length > examinedRoom || length > lastHead - at || out == outEnd)
                return false;
            const char* text = reinterpret_cast<const char*>(head + 2);
            const char* lineEnd = FindLineBreak(text, text + length, text);
            if (lineEnd != text + length)
                return false;
            while (lineEnd > text && lineEnd[-1] == '\r')
                --lineEnd;
            examinedRoom -= 2 + length;
            if (lineEnd > text) {
                *out++ = {text, uint32_t(std::min<size_t>(size_t(lineEnd - text), maxLine)),
                          int32_t(sample - firstSample)};
            }
            return true;
        });
    // The walk passes at most `room` lines and fewer than 2^31 samples of the track between
    // them (kMaxSamples), so each sample fits in the time's place.
    const size_t given = size_t(out - found);
    SampleClock::Run run = clock_.TakeRun();
    uint64_t runSample = clockSample_;
    for (size_t i = 0; i < given; ++i) {
        const uint64_t sample = firstSample + uint32_t(found[i].timeMs);
        uint64_t steps = sample - runSample;
        if (steps <= run.left) {
            for (; steps > 0; --steps)
                run.Step();
            found[i].timeMs = run.Ms();
        } else {
            clock_.PutRun(run);
            clockSample_ = runSample;
            found[i].timeMs = TimeOf(sample);
            run = clock_.TakeRun();
        }
        runSample = sample;
    }
    clock_.PutRun(run);
    clockSample_ = runSample;
    bytesExamined_ = examinedBound_ - examinedRoom;
    foundCount_ += given;
    *lines = given;
    return passed;
}

template <class Output>
CTelemetryTrackReader::Take CTelemetryTrackReader::TakeSample(Output& out, bool mayRead) {
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!places_.Current(&offset, &size)) {
        ended_ = true;
        cut_ = cut_ || (places_.Index() >= kMaxSamples && places_.declared > kMaxSamples);
        return Take::kEnd;
    }
    if (size < 2 || offset >= size_) {
        places_.Pass(size);
        return Take::kNoLine;
    }
    // Whatever was read for this sample stays read if the call ends before it is taken. The
    // lines found so far lie in the buffer: they are handed out before it changes.
    const uint8_t* head = Buffered(offset, 2);
    if (!head && size_ - offset >= 2) {
        if (!mayRead)
            return Take::kWouldRead;
        HandOut(out);
        ++readsThisCall_;
        head = FetchSample(offset, 2, size);
    }
    if (!head) {
        places_.Pass(size);
        return GoOnAfterFailedRead() ? Take::kNoLine : Take::kEnd;
    }
    const size_t length = std::min<size_t>(Be16(head), size - 2);
    // Bytes the samples make the reader look at, against what the file holds outside its movie
    // box (where the tables are, never a sample) and one sample more: samples that do not
    // overlap never look at a byte twice, so only chunks that keep pointing at the same bytes
    // reach the bound.
    if (bytesExamined_ + 2 + length > examinedBound_) {
        places_.Pass(size);
        Stop();
        return Take::kEnd;
    }
    const uint8_t* text = length == 0 ? head : Buffered(offset, 2 + length);
    if (!text) {
        if (!mayRead)
            return Take::kWouldRead;
        HandOut(out);
        ++readsThisCall_;
        // The whole sample is asked for from its start, so that a refill starts there too and
        // the samples after it (or another one on the same bytes) find it in the buffer.
        text = FetchSample(offset, 2 + length, size);
    }
    places_.Pass(size);
    bytesExamined_ += 2 + length;
    if (!text)
        return GoOnAfterFailedRead() ? Take::kNoLine : Take::kEnd;
    if (length == 0)
        return Take::kNoLine;
    text_ = reinterpret_cast<const char*>(text + 2);
    textLength_ = length;
    textPos_ = 0;
    textSample_ = places_.Index() - 1;
    textTimeKnown_ = false;
    textGaveLine_ = false;
    return Take::kText;
}

uint64_t CTelemetryTrackReader::GiveLines(uint64_t most, size_t maxLine) {
    // A line ends at LF; it is handed out as a C string, so it ends at its first NUL too (the
    // rest up to the LF is dropped); trailing CRs are cut and empty lines skipped.
    const char* const text = text_;
    const char* const end = text + textLength_;
    const char* p = text + textPos_;
    FoundLine* const found = found_.get() + foundCount_;
    FoundLine* out = found;
    FoundLine* const outEnd = found + most;
    int32_t timeMs = textTimeKnown_ ? textTimeMs_ : 0;
    bool timed = textTimeKnown_;
    while (p < end && out < outEnd) {
        const char* lineEnd = FindLineBreak(p, end, text);
        const char* next = lineEnd < end ? lineEnd + 1 : end;
        if (lineEnd < end && *lineEnd == '\0') {
            const void* lf = std::memchr(lineEnd, '\n', size_t(end - lineEnd));
            next = lf ? static_cast<const char*>(lf) + 1 : end;
        }
        while (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        if (lineEnd > p) {
            if (!timed) {
                timeMs = TextTimeMs();
                timed = true;
            }
            *out++ = {p, uint32_t(std::min<size_t>(size_t(lineEnd - p), maxLine)), timeMs};
        }
        p = next;
    }
    const uint64_t given = uint64_t(out - found);
    textGaveLine_ = textGaveLine_ || given > 0;
    textPos_ = size_t(p - text);
    foundCount_ += given;
    return given;
}

template <class Output>
CTelemetryReadStep CTelemetryTrackReader::Pump(Output& out, uint64_t maxCounted) {
    CTelemetryReadStep step;
    uint64_t counted = 0;
    readsThisCall_ = 0;
    if (!found_)
        found_.reset(new FoundLine[kFoundLines]);
    const size_t maxLine = out.MaxLine();
    // Lines the output still takes, found or not.
    size_t room = out.Room();
    while (counted < maxCounted && room > 0) {
        if (foundCount_ == kFoundLines)
            HandOut(out);
        const size_t take = std::min(room, kFoundLines - foundCount_);
        if (text_) {
            const uint64_t given =
                GiveLines(std::min<uint64_t>(take, maxCounted - counted), maxLine);
            counted += given;
            step.lines += given;
            room -= given;
            if (textPos_ < textLength_)
                continue;
            text_ = nullptr;
            if (!textGaveLine_) {
                ++counted;
                ++step.samplesWithoutLine;
            }
            continue;
        }
        if (!open_ || ended_) {
            step.ended = true;
            break;
        }
        uint64_t lines = 0;
        const uint64_t passed = WalkSamples(maxCounted - counted, take, maxLine, &lines);
        counted += passed;
        step.lines += lines;
        step.samplesWithoutLine += passed - lines;
        room -= lines;
        if (counted >= maxCounted || room == 0 || foundCount_ == kFoundLines)
            continue;
        // One read of the file a call, so that a slow card hands back between reads; more
        // only while the call has nothing to show.
        const Take taken = TakeSample(out, readsThisCall_ == 0 || counted == 0);
        if (taken == Take::kWouldRead)
            break;
        if (taken == Take::kNoLine) {
            ++counted;
            ++step.samplesWithoutLine;
        } else if (taken == Take::kEnd) {
            step.ended = true;
            break;
        }
    }
    HandOut(out);
    return step;
}

int CTelemetryTrackReader::ReadLine(char* buffer, int* size, int* timeMs) {
    if (!buffer || !size || !timeMs || *size < 1)
        return kBadArguments;
    OneLineOutput out(buffer, *size);
    const CTelemetryReadStep step = Pump(out, 1);
    if (step.lines > 0) {
        *size = static_cast<int>(out.Length());
        *timeMs = out.TimeMs();
        return kLine;
    }
    return step.samplesWithoutLine > 0 ? kSampleWithoutLine : kNoMoreLines;
}

CTelemetryReadStep CTelemetryTrackReader::ReadLines(CTelemetryLineBatch* batch, size_t maxLines,
                                                    uint64_t maxCounted) {
    if (!batch || maxLines == 0 || maxCounted == 0)
        return {};
    BatchOutput out(batch, maxLines);
    return Pump(out, maxCounted);
}
