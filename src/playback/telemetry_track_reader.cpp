#include "playback/telemetry_track_reader.h"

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
// The one buffer every byte of the file comes through; it holds the largest text sample.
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
constexpr int kMaxSamplesPlannedAhead = 16384;
// A file whose samples lie in file order is read once; a table that keeps pointing back at
// the same bytes may have them read at most about twice before the reader stops.
constexpr uint64_t kSlackBytes = 4u << 20;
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
    for (; end - p >= 16; p += 16) {
        if (const unsigned found = breaks(p))
            return p + __builtin_ctz(found);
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

// Walks the child boxes of a container held in memory.
class CTelemetryTrackReader::BoxWalker {
public:
    explicit BoxWalker(Span span) : span_(span) {}

    // Next child: its type and payload. False at the end or at a malformed header.
    bool Next(uint32_t* type, Span* payload) {
        if (!span_.Has(pos_, 8))
            return false;
        const uint8_t* p = span_.data + pos_;
        uint64_t boxSize = Be32(p);
        *type = Be32(p + 4);
        size_t header = 8;
        if (boxSize == 1) {
            if (!span_.Has(pos_, 16))
                return false;
            boxSize = Be64(p + 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = span_.size - pos_;
        }
        if (boxSize < header || boxSize > span_.size - pos_)
            return false;
        payload->data = p + header;
        payload->size = static_cast<size_t>(boxSize) - header;
        pos_ += static_cast<size_t>(boxSize);
        return true;
    }

    // The first child of the given type.
    static bool Find(Span span, const char* type, Span* payload) {
        BoxWalker walker(span);
        uint32_t t = 0;
        Span child;
        while (walker.Next(&t, &child)) {
            if (t == Fourcc(type)) {
                *payload = child;
                return true;
            }
        }
        return false;
    }

private:
    Span span_;
    size_t pos_ = 0;
};

inline uint64_t CTelemetryTrackReader::SamplePlaces::ChunkOffset(uint64_t chunk) const {
    const uint8_t* p = chunkOffsets.data + 8 + (chunk - 1) * (wideOffsets ? 8 : 4);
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
        const uint8_t* run = runs.data + 8 + run_ * 12;
        const uint64_t firstChunk = Be32(run);
        const uint64_t nextFirst = run_ + 1 < runCount ? Be32(run + 12) : chunkCount + 1;
        if (firstChunk < 1 || nextFirst <= firstChunk) {
            ++run_;
            continue;
        }
        inRun_ = true;
        chunk_ = firstChunk - 1;
        chunkEnd_ = nextFirst;
        perChunk_ = Be32(run + 4);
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
    *offset = offset_;
    *size = constantSize ? constantSize : Be32(sizes.data + 12 + index_ * 4);
    return true;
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

// Always inlined into its caller, so that what the visit keeps stays in registers.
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
        // A stretch of samples one after the other: the rest of this chunk, or with one sample
        // a chunk of one size, the rest of the entry's chunks (their offsets walked straight).
        const bool chunkEach = perChunk_ == 1 && constantSize != 0;
        const uint64_t n = chunkEach
                               ? std::min(std::min(chunkEnd_ - 1, chunkCount) - chunk_ + 1, room)
                               : std::min(perChunk_ - inChunk_, room);
        const uint8_t* sizeEntry = sizes.data + 12 + index_ * 4;  // used without a constant size
        uint64_t k = 0;
        uint64_t offset = offset_;
        uint64_t chunk = chunk_;
        bool stopped = false;
        while (k < n && offset < fileSize) {
            const uint32_t size = constantSize ? constantSize : Be32(sizeEntry + k * 4);
            if (!visit(offset, size, index_ + k)) {
                stopped = true;
                break;
            }
            ++k;
            if (chunkEach && k < n)
                offset = ChunkOffset(++chunk);
            else
                offset += size;
        }
        if (chunkEach) {
            // Standing after the last chunk's sample, or at the sample of `chunk` not passed.
            chunk_ = chunk;
            inChunk_ = k == n ? 1 : 0;
        } else {
            inChunk_ += k;
        }
        offset_ = offset;
        index_ += k;
        passed += k;
        if (stopped)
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
            const uint8_t* entry = times.data + 8 + entry_ * 8;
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
    // Far beyond any recording's length the time shows as INT32_MAX ms anyway.
    constexpr uint64_t kSaturated = uint64_t(1) << 62;
    if (left_ == 0 || time_ < mediaStart || whole_ >= kSaturated)
        return false;
    time_ += delta_;
    whole_ += stepWhole_;
    rest_ += stepRest_;
    if (rest_ >= timescale) {
        rest_ -= timescale;
        ++whole_;
    }
    --left_;
    return true;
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
    movie_.reset();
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
    bytesRead_ = 0;
    readCalls_ = 0;
    bytesExamined_ = 0;
    failedReadsInARow_ = 0;
}

bool CTelemetryTrackReader::OpenFile(const std::string& path) {
    Close();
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
        offset <= bufferStart_ + bufferLength_ + kMaxGapInOneRead) {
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

uint64_t CTelemetryTrackReader::PlanSampleRead(uint64_t offset, uint32_t size) const {
    // The samples after this one that lie just behind it come in the same read.
    uint64_t end = offset + std::min(size, kMaxTextSample);
    uint64_t previous = offset;
    SamplePlaces ahead = places_;
    uint64_t nextOffset = 0;
    uint32_t nextSize = 0;
    for (int k = 0; k < kMaxSamplesPlannedAhead && ahead.Next(&nextOffset, &nextSize); ++k) {
        if (nextOffset < previous || nextOffset > end + kMaxGapInOneRead)
            break;
        const uint64_t nextEnd = nextOffset + std::min(nextSize, kMaxTextSample);
        if (nextEnd - offset > kBufferSize)
            break;
        end = std::max(end, nextEnd);
        previous = nextOffset;
    }
    return end;
}

bool CTelemetryTrackReader::ReadDirect(uint64_t offset, size_t length, uint8_t* out) {
    size_t have = 0;
    while (have < length) {
        const ssize_t got =
            ::pread(fd_, out + have, length - have, static_cast<off_t>(offset + have));
        ++readCalls_;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytesRead_ += static_cast<uint64_t>(got);
        have += static_cast<size_t>(got);
    }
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
            const uint64_t payloadStart = offset + headerSize;
            const uint64_t payloadSize = boxSize - headerSize;
            if (payloadSize > kMaxMovieBox)
                return false;
            if (memory_)
                return ParseMovie({memory_ + payloadStart, static_cast<size_t>(payloadSize)});
            // What the buffer holds of the movie header is copied, the rest read once.
            // Not zeroed first: every byte of it is read into it.
            const size_t movieSize = static_cast<size_t>(payloadSize);
            movie_.reset(new uint8_t[movieSize + 2 * kCopyAlign]);
            uint8_t* const movie = PlaceFor(movie_.get(), payloadStart);
            size_t have = 0;
            if (payloadStart >= bufferStart_ && payloadStart - bufferStart_ < bufferLength_) {
                have = std::min<size_t>(
                    bufferLength_ - static_cast<size_t>(payloadStart - bufferStart_), movieSize);
                std::memcpy(movie, bufferData_ + (payloadStart - bufferStart_), have);
            }
            if (!ReadDirect(payloadStart + have, movieSize - have, movie + have))
                return false;
            return ParseMovie({movie, movieSize});
        }
        offset += boxSize;
    }
    return false;
}

bool CTelemetryTrackReader::ParseMovie(Span movieSpan) {
    const Span movie = movieSpan;
    uint32_t movieTimescale = 0;
    Span mvhd;
    if (BoxWalker::Find(movie, "mvhd", &mvhd) && mvhd.Has(0, 4)) {
        const size_t at = mvhd.data[0] == 1 ? 20 : 12;
        if (mvhd.Has(at, 4))
            movieTimescale = Be32(mvhd.data + at);
    }

    BoxWalker tracks(movie);
    uint32_t type = 0;
    Span trak;
    while (tracks.Next(&type, &trak)) {
        if (type != Fourcc("trak"))
            continue;
        Span mdia, minf, stbl, stsd, mdhd, stts, stsc, stsz, stco;
        if (!BoxWalker::Find(trak, "mdia", &mdia) || !BoxWalker::Find(mdia, "mdhd", &mdhd) ||
            !BoxWalker::Find(mdia, "minf", &minf) || !BoxWalker::Find(minf, "stbl", &stbl) ||
            !BoxWalker::Find(stbl, "stsd", &stsd)) {
            continue;
        }
        // The sample description decides: a timed-text entry, whatever the handler says.
        if (!stsd.Has(8, 8) || Be32(stsd.data + 4) < 1 || Be32(stsd.data + 12) != Fourcc("tx3g"))
            continue;
        uint32_t timescale = 0;
        if (mdhd.Has(0, 4)) {
            const size_t at = mdhd.data[0] == 1 ? 20 : 12;
            if (mdhd.Has(at, 4))
                timescale = Be32(mdhd.data + at);
        }
        if (timescale == 0)
            continue;
        if (!BoxWalker::Find(stbl, "stts", &stts) || !BoxWalker::Find(stbl, "stsc", &stsc) ||
            !BoxWalker::Find(stbl, "stsz", &stsz)) {
            continue;
        }
        bool wide = false;
        if (BoxWalker::Find(stbl, "co64", &stco)) {
            wide = true;
        } else if (!BoxWalker::Find(stbl, "stco", &stco)) {
            continue;
        }
        // Edit list: empty edits before the first media edit shift the track; the first
        // media edit's start is where presentation begins.
        uint64_t emptyMovieTime = 0;
        int64_t mediaStart = 0;
        Span edts, elst;
        if (BoxWalker::Find(trak, "edts", &edts) && BoxWalker::Find(edts, "elst", &elst) &&
            elst.Has(0, 8)) {
            const bool wideEdit = elst.data[0] == 1;
            const size_t entrySize = wideEdit ? 20 : 12;
            const uint32_t count = Be32(elst.data + 4);
            for (uint32_t i = 0; i < count && elst.Has(8 + size_t(i) * entrySize, entrySize); ++i) {
                const uint8_t* e = elst.data + 8 + size_t(i) * entrySize;
                const uint64_t duration = wideEdit ? Be64(e) : Be32(e);
                const int64_t mediaTime = wideEdit ? static_cast<int64_t>(Be64(e + 8))
                                                   : static_cast<int32_t>(Be32(e + 4));
                if (mediaTime < 0) {
                    if (emptyMovieTime <= std::numeric_limits<uint64_t>::max() - duration)
                        emptyMovieTime += duration;
                    continue;
                }
                mediaStart = mediaTime;
                break;
            }
        }
        if (!stsz.Has(0, 12) || !stco.Has(0, 8) || !stsc.Has(0, 8) || !stts.Has(0, 8))
            return false;

        // Counts are taken as far as the tables hold them; the samples as far as the bound.
        SamplePlaces places;
        places.constantSize = Be32(stsz.data + 4);
        places.declared = Be32(stsz.data + 8);
        if (places.constantSize == 0)
            places.declared = std::min<uint64_t>(places.declared, (stsz.size - 12) / 4);
        places.sizes = stsz;
        places.count = std::min(places.declared, kMaxSamples);
        places.chunkOffsets = stco;
        places.wideOffsets = wide;
        places.chunkCount =
            std::min<uint64_t>(Be32(stco.data + 4), (stco.size - 8) / (wide ? 8 : 4));
        places.runs = stsc;
        places.runCount = std::min<uint64_t>(Be32(stsc.data + 4), (stsc.size - 8) / 12);
        places.fileSize = size_;
        SampleClock clock;
        clock.times = stts;
        clock.timeCount = std::min<uint64_t>(Be32(stts.data + 4), (stts.size - 8) / 8);
        clock.timescale = timescale;
        clock.mediaStart = mediaStart > 0 ? uint64_t(mediaStart) : 0;
        clock.emptyNs = movieTimescale ? ScaleToNs(emptyMovieTime, movieTimescale) : 0;
        places_ = places;
        clock_ = clock;
        open_ = true;
        return true;
    }
    return false;
}

// Lines into a batch. Lines that lie close together in the buffer (the lines of one sample,
// or the samples of a chunk one after the other) are noted by their places and their bytes
// copied in one piece, before the buffer changes.
class CTelemetryTrackReader::BatchSink {
public:
    BatchSink(CTelemetryLineBatch* batch, size_t maxLines) : batch_(batch), room_(maxLines) {}
    BatchSink(const BatchSink&) = delete;
    BatchSink& operator=(const BatchSink&) = delete;
    ~BatchSink() { Flush(); }

    size_t Room() const { return room_; }
    static size_t MaxLine() { return CTelemetryLineBatch::kMaxLine; }
    void Line(int32_t timeMs, const char* line, size_t length) {
        // A piece joins the text so far when it follows it closely (the bytes between are
        // copied with it) and the text stays within a buffer's length.
        const uintptr_t at = reinterpret_cast<uintptr_t>(line);
        if (at - end_ > kJoinGap || at - base_ > kMaxText || count_ == kPieces) {
            Flush();
            base_ = at;
        }
        pieces_[count_++] = {uint32_t(at - base_), uint32_t(length), timeMs};
        end_ = at + length;
        --room_;
    }
    void Flush() {
        if (count_ > 0)
            batch_->AddPieces(std::string_view(reinterpret_cast<const char*>(base_), end_ - base_),
                              pieces_, count_);
        count_ = 0;
        // Nothing joins until a first piece is there.
        end_ = base_ = UINTPTR_MAX - kJoinGap - 1;
    }

private:
    static constexpr size_t kPieces = 512;
    static constexpr uintptr_t kJoinGap = 64;
    static constexpr uintptr_t kMaxText = kBufferSize;
    CTelemetryLineBatch* batch_;
    size_t room_;
    CTelemetryLineBatch::Piece pieces_[kPieces];
    size_t count_ = 0;
    uintptr_t base_ = UINTPTR_MAX - kJoinGap - 1;
    uintptr_t end_ = UINTPTR_MAX - kJoinGap - 1;
};

// One line into the caller's buffer.
class CTelemetryTrackReader::OneLineSink {
public:
    OneLineSink(char* buffer, int capacity) : buffer_(buffer), capacity_(size_t(capacity)) {}

    size_t Room() const { return given_ ? 0 : 1; }
    size_t MaxLine() const { return capacity_ - 1; }
    void Line(int32_t timeMs, const char* line, size_t length) {
        std::memcpy(buffer_, line, length);
        buffer_[length] = '\0';
        length_ = length;
        timeMs_ = timeMs;
        given_ = true;
    }
    void Flush() {}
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

template <class Sink>
uint64_t CTelemetryTrackReader::WalkSamples(Sink& sink, uint64_t most, uint64_t* lines) {
    // The samples the buffer holds that are too small for a text, whose text is empty, or that
    // hold a single line: each one is taken as TakeSample and GiveLines would take it, in a
    // few dozen instructions. Any other sample ends the walk and goes the whole way.
    const uint8_t* const view = view_;
    const uint64_t viewStart = viewStart_;
    const size_t viewLength = viewLength_;
    const uint64_t examinedBound = size_ + kMaxTextSample;
    const size_t maxLine = sink.Room() > 0 ? sink.MaxLine() : 0;
    size_t room = sink.Room();
    uint64_t examined = bytesExamined_;
    uint64_t given = 0;
    const uint64_t passed = places_.Walk(
        most, [&](uint64_t offset, uint32_t size, uint64_t sample) __attribute__((always_inline)) {
            if (size < 2)
                return true;
            if (offset < viewStart || offset - viewStart + 2 > viewLength)
                return false;
            const uint8_t* head = view + (offset - viewStart);
            const size_t length = std::min<size_t>(Be16(head), size - 2);
            if (examined + 2 + length > examinedBound)
                return false;
            if (length == 0) {
                examined += 2;
                return true;
            }
            if (offset - viewStart + 2 + length > viewLength || room == 0)
                return false;
            const char* text = reinterpret_cast<const char*>(head + 2);
            const char* lineEnd = FindLineBreak(text, text + length, text);
            if (lineEnd != text + length)
                return false;
            while (lineEnd > text && lineEnd[-1] == '\r')
                --lineEnd;
            examined += 2 + length;
            if (lineEnd > text) {
                sink.Line(TimeOf(sample), text, std::min<size_t>(size_t(lineEnd - text), maxLine));
                ++given;
                --room;
            }
            return true;
        });
    bytesExamined_ = examined;
    *lines = given;
    return passed;
}

template <class Sink>
CTelemetryTrackReader::Take CTelemetryTrackReader::TakeSample(Sink& sink, bool mayRead) {
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!places_.Current(&offset, &size)) {
        ended_ = true;
        cut_ = places_.Index() >= kMaxSamples && places_.declared > kMaxSamples;
        return Take::kEnd;
    }
    if (size < 2 || offset >= size_) {
        places_.Pass(size);
        return Take::kNoLine;
    }
    // Whatever was read for this sample stays read if the call ends before it is taken.
    const uint8_t* head = Buffered(offset, 2);
    if (!head && size_ - offset >= 2) {
        if (!mayRead)
            return Take::kWouldRead;
        sink.Flush();
        ++readsThisCall_;
        head = FetchSample(offset, 2, size);
    }
    if (!head) {
        places_.Pass(size);
        return GoOnAfterFailedRead() ? Take::kNoLine : Take::kEnd;
    }
    const size_t length = std::min<size_t>(Be16(head), size - 2);
    // Bytes the samples make the reader look at, against the file's size and one sample more:
    // samples that do not overlap never look at a byte twice, so only chunks that keep
    // pointing at the same bytes reach the bound.
    if (bytesExamined_ + 2 + length > size_ + kMaxTextSample) {
        places_.Pass(size);
        Stop();
        return Take::kEnd;
    }
    const uint8_t* text = length == 0 ? head : Buffered(offset, 2 + length);
    if (!text) {
        if (!mayRead)
            return Take::kWouldRead;
        sink.Flush();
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

template <class Sink>
uint64_t CTelemetryTrackReader::GiveLines(Sink& sink, uint64_t most) {
    // A line ends at LF; it is handed out as a C string, so it ends at its first NUL too (the
    // rest up to the LF is dropped); trailing CRs are cut and empty lines skipped.
    const char* const text = text_;
    const char* const end = text + textLength_;
    const char* p = text + textPos_;
    const uint64_t limit = std::min<uint64_t>(most, sink.Room());
    uint64_t given = 0;
    while (p < end && given < limit) {
        const char* lineEnd = FindLineBreak(p, end, text);
        const char* next = lineEnd < end ? lineEnd + 1 : end;
        if (lineEnd < end && *lineEnd == '\0') {
            const void* lf = std::memchr(lineEnd, '\n', size_t(end - lineEnd));
            next = lf ? static_cast<const char*>(lf) + 1 : end;
        }
        while (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        if (lineEnd > p) {
            sink.Line(TextTimeMs(), p, std::min<size_t>(size_t(lineEnd - p), sink.MaxLine()));
            textGaveLine_ = true;
            ++given;
        }
        p = next;
    }
    textPos_ = size_t(p - text);
    return given;
}

template <class Sink>
CTelemetryReadStep CTelemetryTrackReader::Pump(Sink& sink, uint64_t maxCounted) {
    CTelemetryReadStep step;
    uint64_t counted = 0;
    readsThisCall_ = 0;
    while (counted < maxCounted && sink.Room() > 0) {
        if (text_) {
            const uint64_t given = GiveLines(sink, maxCounted - counted);
            counted += given;
            step.lines += given;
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
        const uint64_t passed = WalkSamples(sink, maxCounted - counted, &lines);
        counted += passed;
        step.lines += lines;
        step.samplesWithoutLine += passed - lines;
        if (counted >= maxCounted)
            break;
        // One read of the file a call, so that a slow card hands back between reads; more
        // only while the call has nothing to show.
        const Take taken = TakeSample(sink, readsThisCall_ == 0 || counted == 0);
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
    return step;
}

int CTelemetryTrackReader::ReadLine(char* buffer, int* size, int* timeMs) {
    if (!buffer || !size || !timeMs || *size < 1)
        return kBadArguments;
    OneLineSink sink(buffer, *size);
    const CTelemetryReadStep step = Pump(sink, 1);
    if (step.lines > 0) {
        *size = static_cast<int>(sink.Length());
        *timeMs = sink.TimeMs();
        return kLine;
    }
    return step.samplesWithoutLine > 0 ? kSampleWithoutLine : kNoMoreLines;
}

CTelemetryReadStep CTelemetryTrackReader::ReadLines(CTelemetryLineBatch* batch, size_t maxLines,
                                                    uint64_t maxCounted) {
    if (!batch || maxLines == 0 || maxCounted == 0)
        return {};
    BatchSink sink(batch, maxLines);
    return Pump(sink, maxCounted);
}
