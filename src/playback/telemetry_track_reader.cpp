#include "playback/telemetry_track_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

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
// the same bytes may have them read and examined at most about twice before the reader
// stops.
constexpr uint64_t kSlackBytes = 4u << 20;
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

inline bool CTelemetryTrackReader::SamplePlaces::Next(uint64_t* offset, uint32_t* size) {
    if (index_ >= count)
        return false;
    if (inChunk_ >= perChunk_) {
        // The next chunk of the same entry is the common case; the loop finds any other.
        if (inRun_ && perChunk_ > 0 && chunk_ + 1 < chunkEnd_ && chunk_ + 1 <= chunkCount) {
            ++chunk_;
            offset_ = ChunkOffset(chunk_);
            inChunk_ = 0;
        } else if (!EnterChunk()) {
            return false;
        }
    }
    *offset = offset_;
    *size = constantSize ? constantSize : Be32(sizes.data + 12 + index_ * 4);
    offset_ += *size;
    ++inChunk_;
    ++index_;
    return true;
}

uint64_t CTelemetryTrackReader::SamplePlaces::SkipRestOfChunk() {
    const uint64_t rest = std::min(perChunk_ - std::min(inChunk_, perChunk_), count - index_);
    inChunk_ += rest;
    index_ += rest;
    return rest;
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
    if (samples == 1 && StepExactly())
        return;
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
    bufferStart_ = 0;
    bufferLength_ = 0;
    movie_.reset();
    places_ = SamplePlaces();
    clock_ = SampleClock();
    open_ = false;
    ended_ = false;
    cut_ = false;
    text_ = nullptr;
    textLength_ = 0;
    textPos_ = 0;
    textTimeMs_ = 0;
    textTimeKnown_ = false;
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
    if (!Parse()) {
        Close();
        return false;
    }
    return true;
}

inline const uint8_t* CTelemetryTrackReader::Buffered(uint64_t offset, size_t length) const {
    if (offset > size_ || length > size_ - offset)
        return nullptr;
    if (memory_)
        return memory_ + offset;
    if (offset >= bufferStart_ && offset - bufferStart_ + length <= bufferLength_)
        return buffer_.get() + (offset - bufferStart_);
    return nullptr;
}

const uint8_t* CTelemetryTrackReader::Fetch(uint64_t offset, size_t length, uint64_t plannedEnd) {
    if (offset > size_ || length > size_ - offset)
        return nullptr;
    if (const uint8_t* held = Buffered(offset, length))
        return held;

    const uint64_t end = std::min<uint64_t>(
        std::max<uint64_t>(offset + length, std::min(plannedEnd, size_)), offset + kBufferSize);
    if (!buffer_)
        buffer_.reset(new uint8_t[kBufferSize]);  // not zeroed: only bytes read are used
    // What the buffer already holds of the new range stays; only the rest is read.
    size_t kept = 0;
    if (offset >= bufferStart_ && offset - bufferStart_ < bufferLength_) {
        kept = bufferLength_ - static_cast<size_t>(offset - bufferStart_);
        std::memmove(buffer_.get(), buffer_.get() + (offset - bufferStart_), kept);
    }
    bufferStart_ = offset;
    bufferLength_ = kept;
    const size_t wanted = static_cast<size_t>(end - offset);
    if (bytesRead_ + (wanted - kept) > 2 * size_ + kSlackBytes) {
        Stop();
        return nullptr;
    }
    while (bufferLength_ < wanted) {
        const ssize_t got = ::pread(fd_, buffer_.get() + bufferLength_, wanted - bufferLength_,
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
    return bufferLength_ >= length ? buffer_.get() : nullptr;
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
        const uint8_t* held = memory_ ? memory_ : buffer_.get();
        const uint64_t heldStart = memory_ ? 0 : bufferStart_;
        const uint64_t heldEnd = memory_ ? size_ : bufferStart_ + bufferLength_;
        while (offset >= heldStart && offset + 16 <= heldEnd) {
            const uint8_t* p = held + (offset - heldStart);
            const uint32_t plainSize = Be32(p);
            if (plainSize < 8 || plainSize > size_ - offset || Be32(p + 4) == movieType)
                break;
            lastHeaderEnd = offset + 8;
            offset += plainSize;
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
            const uint64_t payloadStart = offset + headerSize;
            const uint64_t payloadSize = boxSize - headerSize;
            if (payloadSize > kMaxMovieBox)
                return false;
            if (memory_)
                return ParseMovie({memory_ + payloadStart, static_cast<size_t>(payloadSize)});
            // What the buffer holds of the movie header is copied, the rest read once.
            // Not zeroed first: every byte of it is read into it.
            const size_t movieSize = static_cast<size_t>(payloadSize);
            movie_.reset(new uint8_t[movieSize]);
            size_t have = 0;
            if (payloadStart >= bufferStart_ && payloadStart - bufferStart_ < bufferLength_) {
                have = std::min<size_t>(
                    bufferLength_ - static_cast<size_t>(payloadStart - bufferStart_), movieSize);
                std::memcpy(movie_.get(), buffer_.get() + (payloadStart - bufferStart_), have);
            }
            if (!ReadDirect(payloadStart + have, movieSize - have, movie_.get() + have))
                return false;
            return ParseMovie({movie_.get(), movieSize});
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

void CTelemetryTrackReader::Stop() {
    ended_ = true;
    cut_ = true;
    text_ = nullptr;
}

bool CTelemetryTrackReader::TakeNextSample() {
    text_ = nullptr;
    textLength_ = 0;
    textPos_ = 0;
    if (!open_ || ended_)
        return false;
    // The clock stands at the sample before; it moves on once that sample is passed.
    if (places_.Index() > 0)
        clock_.Advance(1);
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!places_.Next(&offset, &size)) {
        ended_ = true;
        cut_ = places_.Index() >= kMaxSamples && places_.declared > kMaxSamples;
        return false;
    }
    textTimeKnown_ = false;
    if (size < 2)
        return true;
    if (offset >= size_) {
        // The rest of the chunk lies beyond the file too: passed over in one step.
        clock_.Advance(places_.SkipRestOfChunk());
        return true;
    }
    const uint8_t* head = Buffered(offset, 2);
    if (!head && size_ - offset >= 2)
        head = Fetch(offset, 2, PlanSampleRead(offset, size));
    if (!head)
        return GoOnAfterFailedRead();
    const size_t length = std::min<size_t>(Be16(head), size - 2);
    // Bytes the samples make the reader look at, against a bound of about twice the file:
    // samples in file order look at each byte once, overlapping ones cannot go on for ever.
    bytesExamined_ += 2 + length;
    if (bytesExamined_ > 2 * size_ + kSlackBytes) {
        Stop();
        return false;
    }
    // The whole sample is asked for from its start, so that a refill starts there too and
    // the samples after it (or another one on the same bytes) find it in the buffer.
    const uint8_t* text = length == 0 ? head : Buffered(offset, 2 + length);
    if (!text)
        text = Fetch(offset, 2 + length, PlanSampleRead(offset, size));
    if (!text)
        return GoOnAfterFailedRead();
    text_ = reinterpret_cast<const char*>(text + 2);
    textLength_ = length;
    return true;
}

bool CTelemetryTrackReader::GoOnAfterFailedRead() {
    if (failedReadsInARow_ >= kMaxFailedReadsInARow)
        Stop();
    return !ended_;
}

inline bool CTelemetryTrackReader::NextLine(const char** line, size_t* length) {
    while (text_ && textPos_ < textLength_) {
        const size_t start = textPos_;
        const char* lf =
            static_cast<const char*>(std::memchr(text_ + start, '\n', textLength_ - start));
        const size_t end = lf ? size_t(lf - text_) : textLength_;
        // The line is handed out as a C string, so it ends at its first NUL.
        size_t last = end;
        if (const void* nul = std::memchr(text_ + start, '\0', end - start))
            last = static_cast<size_t>(static_cast<const char*>(nul) - text_);
        while (last > start && (text_[last - 1] == '\r' || text_[last - 1] == '\n'))
            --last;
        textPos_ = end + 1;
        if (last > start) {
            *line = text_ + start;
            *length = last - start;
            return true;
        }
    }
    return false;
}

int CTelemetryTrackReader::ReadLine(char* buffer, int* size, int* timeMs) {
    if (!buffer || !size || !timeMs || *size < 1)
        return kBadArguments;
    const char* line = nullptr;
    size_t length = 0;
    if (textPos_ >= textLength_ || !NextLine(&line, &length)) {
        if (!TakeNextSample())
            return kNoMoreLines;
        if (textLength_ == 0 || !NextLine(&line, &length))
            return kSampleWithoutLine;
    }
    length = std::min(length, size_t(*size - 1));
    std::memcpy(buffer, line, length);
    buffer[length] = '\0';
    *size = static_cast<int>(length);
    if (!textTimeKnown_) {
        textTimeMs_ = clock_.Ms();
        textTimeKnown_ = true;
    }
    *timeMs = textTimeMs_;
    return kLine;
}
