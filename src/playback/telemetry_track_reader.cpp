#include "playback/telemetry_track_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// A movie header larger than this is not a camera recording; refusing it bounds memory.
constexpr uint64_t kMaxMovieBox = 64ull * 1024 * 1024;
// Upper bound of text samples taken from one track (ten hours at fifty lines a second).
constexpr uint64_t kMaxSamples = 2'000'000;
// A tx3g sample holds a 16-bit length and at most that many bytes of text.
constexpr uint32_t kMaxTextSample = 2 + 0xFFFF;

uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t Be64(const uint8_t* p) {
    return (uint64_t(Be32(p)) << 32) | Be32(p + 4);
}
uint32_t Fourcc(const char* s) {
    return Be32(reinterpret_cast<const uint8_t*>(s));
}

// A bounded view of bytes; every read checks the remaining length.
struct Span {
    const uint8_t* data = nullptr;
    size_t size = 0;

    bool Has(size_t offset, size_t length) const {
        return offset <= size && length <= size - offset;
    }
};

// Walks the child boxes of a container held in memory.
class BoxWalker {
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

struct CTelemetryTrackReader::Track {
    bool isText = false;
    uint32_t timescale = 0;
    Span stts, stsc, stsz, stco;
    bool co64 = false;
    // Edit list: empty edits before the first media edit shift the track; the first media
    // edit's start is where presentation begins.
    uint64_t emptyMovieTime = 0;
    int64_t mediaStart = 0;
};

CTelemetryTrackReader::~CTelemetryTrackReader() {
    Close();
}

void CTelemetryTrackReader::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    memory_ = nullptr;
    size_ = 0;
    samples_.clear();
    next_ = 0;
    pending_.clear();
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

bool CTelemetryTrackReader::ReadAt(uint64_t offset, void* out, size_t length) const {
    if (offset > size_ || length > size_ - offset)
        return false;
    if (length == 0)
        return true;
    if (memory_) {
        std::memcpy(out, memory_ + offset, length);
        return true;
    }
    auto* dest = static_cast<uint8_t*>(out);
    while (length > 0) {
        const ssize_t got = ::pread(fd_, dest, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        dest += got;
        length -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool CTelemetryTrackReader::Parse() {
    // Top-level boxes are read by their headers only, so the media data is skipped.
    uint64_t offset = 0;
    while (offset < size_ && size_ - offset >= 8) {
        uint8_t header[16];
        if (!ReadAt(offset, header, 8))
            return false;
        uint64_t boxSize = Be32(header);
        const uint32_t type = Be32(header + 4);
        uint64_t headerSize = 8;
        if (boxSize == 1) {
            if (!ReadAt(offset + 8, header + 8, 8))
                return false;
            boxSize = Be64(header + 8);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = size_ - offset;
        }
        if (boxSize < headerSize || boxSize > size_ - offset)
            return false;
        if (type == Fourcc("moov")) {
            const uint64_t payloadSize = boxSize - headerSize;
            if (payloadSize > kMaxMovieBox)
                return false;
            std::vector<uint8_t> movie(static_cast<size_t>(payloadSize));
            if (!ReadAt(offset + headerSize, movie.data(), movie.size()))
                return false;
            return ParseMovie(movie.data(), movie.size());
        }
        offset += boxSize;
    }
    return false;
}

bool CTelemetryTrackReader::ParseMovie(const uint8_t* data, size_t size) {
    const Span movie{data, size};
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
        Track track;
        Span mdia, minf, stbl, stsd, mdhd;
        if (!BoxWalker::Find(trak, "mdia", &mdia) || !BoxWalker::Find(mdia, "mdhd", &mdhd) ||
            !BoxWalker::Find(mdia, "minf", &minf) || !BoxWalker::Find(minf, "stbl", &stbl) ||
            !BoxWalker::Find(stbl, "stsd", &stsd)) {
            continue;
        }
        // The sample description decides: a timed-text entry, whatever the handler says.
        if (!stsd.Has(8, 8) || Be32(stsd.data + 4) < 1 || Be32(stsd.data + 12) != Fourcc("tx3g"))
            continue;
        if (mdhd.Has(0, 4)) {
            const size_t at = mdhd.data[0] == 1 ? 20 : 12;
            if (mdhd.Has(at, 4))
                track.timescale = Be32(mdhd.data + at);
        }
        if (track.timescale == 0)
            continue;
        if (!BoxWalker::Find(stbl, "stts", &track.stts) ||
            !BoxWalker::Find(stbl, "stsc", &track.stsc) ||
            !BoxWalker::Find(stbl, "stsz", &track.stsz)) {
            continue;
        }
        if (BoxWalker::Find(stbl, "co64", &track.stco)) {
            track.co64 = true;
        } else if (!BoxWalker::Find(stbl, "stco", &track.stco)) {
            continue;
        }
        Span edts, elst;
        if (BoxWalker::Find(trak, "edts", &edts) && BoxWalker::Find(edts, "elst", &elst) &&
            elst.Has(0, 8)) {
            const bool wide = elst.data[0] == 1;
            const size_t entrySize = wide ? 20 : 12;
            const uint32_t count = Be32(elst.data + 4);
            for (uint32_t i = 0; i < count && elst.Has(8 + size_t(i) * entrySize, entrySize); ++i) {
                const uint8_t* e = elst.data + 8 + size_t(i) * entrySize;
                const uint64_t duration = wide ? Be64(e) : Be32(e);
                const int64_t mediaTime =
                    wide ? static_cast<int64_t>(Be64(e + 8)) : static_cast<int32_t>(Be32(e + 4));
                if (mediaTime < 0) {
                    if (track.emptyMovieTime <= std::numeric_limits<uint64_t>::max() - duration) {
                        track.emptyMovieTime += duration;
                    }
                    continue;
                }
                track.mediaStart = mediaTime;
                break;
            }
        }
        track.isText = true;
        return BuildSamples(track, movieTimescale);
    }
    return false;
}

bool CTelemetryTrackReader::BuildSamples(const Track& track, uint32_t movieTimescale) {
    // Sample sizes.
    if (!track.stsz.Has(0, 12))
        return false;
    const uint32_t constantSize = Be32(track.stsz.data + 4);
    const uint64_t count = Be32(track.stsz.data + 8);
    if (count > kMaxSamples)
        return false;
    if (constantSize == 0 && !track.stsz.Has(12, size_t(count) * 4))
        return false;
    auto sizeOf = [&](uint64_t i) {
        return constantSize ? constantSize : Be32(track.stsz.data + 12 + i * 4);
    };

    // Chunk offsets.
    if (!track.stco.Has(0, 8))
        return false;
    const size_t offsetSize = track.co64 ? 8 : 4;
    uint64_t chunkCount = Be32(track.stco.data + 4);
    chunkCount = std::min<uint64_t>(chunkCount, (track.stco.size - 8) / offsetSize);
    auto chunkOffset = [&](uint64_t c) {
        const uint8_t* p = track.stco.data + 8 + c * offsetSize;
        return track.co64 ? Be64(p) : uint64_t(Be32(p));
    };

    // Sample-to-chunk runs.
    if (!track.stsc.Has(0, 8))
        return false;
    uint64_t runCount = Be32(track.stsc.data + 4);
    runCount = std::min<uint64_t>(runCount, (track.stsc.size - 8) / 12);

    samples_.clear();
    samples_.reserve(static_cast<size_t>(std::min<uint64_t>(count, 1u << 20)));
    uint64_t sample = 0;
    for (uint64_t r = 0; r < runCount && sample < count; ++r) {
        const uint8_t* run = track.stsc.data + 8 + r * 12;
        const uint64_t firstChunk = Be32(run);
        const uint64_t perChunk = Be32(run + 4);
        const uint64_t nextFirst = r + 1 < runCount ? Be32(run + 12) : chunkCount + 1;
        if (firstChunk < 1 || nextFirst <= firstChunk)
            continue;
        for (uint64_t chunk = firstChunk;
             chunk < nextFirst && chunk <= chunkCount && sample < count; ++chunk) {
            uint64_t offset = chunkOffset(chunk - 1);
            for (uint64_t k = 0; k < perChunk && sample < count; ++k, ++sample) {
                const uint32_t size = sizeOf(sample);
                samples_.push_back({offset, size, 0});
                offset += size;
            }
        }
    }
    if (samples_.size() != count)
        samples_.resize(static_cast<size_t>(std::min<uint64_t>(sample, count)));

    // Decoding times, then the presentation shift of the edit list.
    const uint64_t emptyNs = movieTimescale ? ScaleToNs(track.emptyMovieTime, movieTimescale) : 0;
    if (!track.stts.Has(0, 8))
        return false;
    uint64_t entries = Be32(track.stts.data + 4);
    entries = std::min<uint64_t>(entries, (track.stts.size - 8) / 8);
    uint64_t time = 0;
    size_t index = 0;
    auto stamp = [&](size_t i) {
        const uint64_t media =
            time > uint64_t(track.mediaStart) ? time - uint64_t(track.mediaStart) : 0;
        const uint64_t ns = ScaleToNs(media, track.timescale) + emptyNs;
        samples_[i].timeMs = static_cast<int64_t>(std::min<uint64_t>(ns / 1'000'000, INT32_MAX));
    };
    for (uint64_t e = 0; e < entries && index < samples_.size(); ++e) {
        const uint64_t runLength = Be32(track.stts.data + 8 + e * 8);
        const uint64_t delta = Be32(track.stts.data + 12 + e * 8);
        for (uint64_t k = 0; k < runLength && index < samples_.size(); ++k) {
            stamp(index++);
            time += delta;
        }
    }
    while (index < samples_.size())
        stamp(index++);
    next_ = 0;
    return true;
}

void CTelemetryTrackReader::QueueSampleLines(const Sample& sample) {
    if (sample.size < 2)
        return;
    const uint32_t readSize = std::min(sample.size, kMaxTextSample);
    std::vector<uint8_t> bytes(readSize);
    if (!ReadAt(sample.offset, bytes.data(), bytes.size()))
        return;
    const size_t textLength =
        std::min<size_t>((size_t(bytes[0]) << 8) | bytes[1], bytes.size() - 2);
    const char* text = reinterpret_cast<const char*>(bytes.data() + 2);

    pendingTimeMs_ = sample.timeMs;
    size_t start = 0;
    while (start < textLength) {
        const char* lf =
            static_cast<const char*>(std::memchr(text + start, '\n', textLength - start));
        const size_t end = lf ? size_t(lf - text) : textLength;
        // The line is handed out as a C string, so it ends at its first NUL.
        size_t last = end;
        if (const void* nul = std::memchr(text + start, '\0', end - start))
            last = static_cast<size_t>(static_cast<const char*>(nul) - text);
        while (last > start && (text[last - 1] == '\r' || text[last - 1] == '\n'))
            --last;
        if (last > start)
            pending_.emplace_back(text + start, last - start);
        start = end + 1;
    }
}

int CTelemetryTrackReader::ReadLine(char* buffer, int* size, int* timeMs) {
    if (!buffer || !size || !timeMs || *size < 1)
        return kBadArguments;
    while (pending_.empty()) {
        if (next_ >= samples_.size())
            return kNoMoreLines;
        QueueSampleLines(samples_[next_++]);
    }
    const std::string& line = pending_.front();
    const size_t length = std::min(line.size(), size_t(*size - 1));
    std::memcpy(buffer, line.data(), length);
    buffer[length] = '\0';
    *size = static_cast<int>(length);
    *timeMs = static_cast<int>(pendingTimeMs_);
    pending_.pop_front();
    return kLine;
}
