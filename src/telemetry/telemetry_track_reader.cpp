#include "telemetry/telemetry_track_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

#include "telemetry/telemetry_line_extraction.h"

namespace {

constexpr uint32_t kMaxTextSample = CSamplePlaces::kMaxTextSample;
// The buffer the box headers and the samples come through; it holds the largest text sample.
constexpr size_t kBufferSize = 1u << 20;
// The box walk reads this much ahead at first, and up to the whole buffer while the boxes
// follow one another closely.
constexpr uint64_t kWalkAhead = 64u << 10;
// A box smaller than this is walked over through the buffer; past a larger one, the next
// header is read on its own.
constexpr uint64_t kSmallBox = 4u << 10;
// A sample this close behind the end of the last read follows the samples before it.
constexpr uint64_t kFollowingGap = 64;
// A file whose samples lie in file order is read once; a table that keeps pointing back at
// the same bytes may have them read at most about twice before the reader stops.
constexpr uint64_t kSlackBytes = 4u << 20;
// The movie box's headers come through a window that starts with a small read and doubles it
// while the boxes follow one another.
constexpr uint64_t kMovieAheadFirst = 4u << 10;
constexpr uintptr_t kCopyAlign = CSampleTableWindow::kCopyAlign;
// A card that failed this many reads in a row is taken as gone.
constexpr int kMaxFailedReadsInARow = 64;

}  // namespace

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
    places_ = CSamplePlaces();
    clock_ = CSampleClock();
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
    uint8_t* const data = CSampleTableWindow::PlaceFor(buffer_.get(), offset);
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

bool CTelemetryTrackReader::ReadBoxBytes(uint64_t offset, size_t length, uint8_t* out) {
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
    movieAhead_ = movieAhead_ ? std::min<uint64_t>(movieAhead_ * 2, CSampleTableWindow::kSize)
                              : kMovieAheadFirst;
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
    const uint32_t movieType = Mp4Fourcc("moov");
    while (offset < size_ && size_ - offset >= 8) {
        // Plain headers already at hand are walked over here, in as few steps as can be.
        const uint8_t* held = memory_ ? memory_ : bufferData_;
        const uint64_t heldStart = memory_ ? 0 : bufferStart_;
        const uint64_t heldEnd = memory_ ? size_ : bufferStart_ + bufferLength_;
        while (offset >= heldStart && offset + 16 <= heldEnd) {
            const uint8_t* p = held + (offset - heldStart);
            const uint32_t plainSize = Mp4Be32(p);
            if (plainSize < 8 || plainSize > size_ - offset || Mp4Be32(p + 4) == movieType)
                break;
            offset += plainSize;
            if (plainSize == 8)
                offset += Mp4PassEmptyBoxes(held + (offset - heldStart), size_t(heldEnd - offset));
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
        uint64_t boxSize = Mp4Be32(header);
        const uint32_t type = Mp4Be32(header + 4);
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
            boxSize = Mp4Be64(header + 8);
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

bool CTelemetryTrackReader::ParseMovie(uint64_t start, uint64_t size) {
    // The movie timescale is that of the first movie header, the track the first timed-text
    // one, both before any malformed header.
    uint32_t movieTimescale = 0;
    CMp4TextTrack track;
    if (!FindMp4TextTrack(this, start, size, &movieTimescale, &track))
        return false;

    // Counts are taken as far as the tables hold them; the samples as far as the bound.
    uint8_t sizeHeader[12], offsetHeader[8], runHeader[8], timeHeader[8];
    if (!ReadBoxBytes(track.stsz.start, 12, sizeHeader) ||
        !ReadBoxBytes(track.chunkOffsets.start, 8, offsetHeader) ||
        !ReadBoxBytes(track.stsc.start, 8, runHeader) ||
        !ReadBoxBytes(track.stts.start, 8, timeHeader))
        return false;
    const size_t offsetSize = track.wideOffsets ? 8 : 4;
    CSamplePlaces places;
    places.constantSize = Mp4Be32(sizeHeader + 4);
    places.declared = Mp4Be32(sizeHeader + 8);
    if (places.constantSize == 0)
        places.declared = std::min<uint64_t>(places.declared, (track.stsz.size - 12) / 4);
    SetTable(&sizeTable_, track.stsz.start + 12, places.declared, 4);
    places.sizes = &sizeTable_;
    places.count = std::min(places.declared, kMaxSamples);
    places.chunkCount =
        std::min<uint64_t>(Mp4Be32(offsetHeader + 4), (track.chunkOffsets.size - 8) / offsetSize);
    SetTable(&chunkTable_, track.chunkOffsets.start + 8, places.chunkCount, offsetSize);
    places.chunkOffsets = &chunkTable_;
    places.wideOffsets = track.wideOffsets;
    places.runCount = std::min<uint64_t>(Mp4Be32(runHeader + 4), (track.stsc.size - 8) / 12);
    SetTable(&runTable_, track.stsc.start + 8, places.runCount, 12);
    places.runs = &runTable_;
    places.fileSize = size_;
    CSampleClock clock;
    clock.timeCount = std::min<uint64_t>(Mp4Be32(timeHeader + 4), (track.stts.size - 8) / 8);
    SetTable(&timeTable_, track.stts.start + 8, clock.timeCount, 8);
    clock.times = &timeTable_;
    clock.timescale = track.timescale;
    clock.mediaStart = track.mediaStart > 0 ? uint64_t(track.mediaStart) : 0;
    clock.emptyNs =
        movieTimescale ? CSampleClock::ScaleToNs(track.emptyMovieTime, movieTimescale) : 0;
    places_ = places;
    clock_ = clock;
    examinedBound_ = size_ - (start - movieStart_ + size) + kMaxTextSample;
    open_ = true;
    return true;
}

void CTelemetryTrackReader::SetTable(CSampleTable* table, uint64_t start, uint64_t count,
                                     size_t entrySize) {
    size_t held = 0;
    const uint8_t* bytes = memory_ ? nullptr : HeldMovieBytes(start, &held);
    table->Set(this, start, count, entrySize, bytes, held);
}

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
            const size_t length = std::min<size_t>(Mp4Be16(head), size - 2);
            if (2 + length > examinedRoom || length > lastHead - at || out == outEnd)
                return false;
            const char* text = reinterpret_cast<const char*>(head + 2);
            const char* lineEnd = FindTelemetryLineBreak(text, text + length, text);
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
    CSampleClock::Run run = clock_.TakeRun();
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
    const size_t length = std::min<size_t>(Mp4Be16(head), size - 2);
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
    // Lines as SplitTelemetryLine finds them; empty ones are skipped.
    const char* const text = text_;
    const char* const end = text + textLength_;
    const char* p = text + textPos_;
    FoundLine* const found = found_.get() + foundCount_;
    FoundLine* out = found;
    FoundLine* const outEnd = found + most;
    int32_t timeMs = textTimeKnown_ ? textTimeMs_ : 0;
    bool timed = textTimeKnown_;
    while (p < end && out < outEnd) {
        const CTelemetryLineSplit line = SplitTelemetryLine(p, end, text);
        if (line.end > p) {
            if (!timed) {
                timeMs = TextTimeMs();
                timed = true;
            }
            *out++ = {p, uint32_t(std::min<size_t>(size_t(line.end - p), maxLine)), timeMs};
        }
        p = line.next;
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
        found_ = std::make_unique_for_overwrite<FoundLine[]>(kFoundLines);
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
    CTelemetryOneLineOutput out(buffer, *size);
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
    CTelemetryBatchOutput out(batch, maxLines, kBufferSize);
    return Pump(out, maxCounted);
}
