/*
 * Finds the movie box of an MP4 file, notes the values and absolute file offsets of a few header
 * fields, and turns wanted marks into small byte patches for those fields. The ReadClipFileIndex
 * overloads for a path and for memory both supply a read callback to the first one, which walks
 * the top-level boxes and hands the movie box's payload to MovieParser. PlanClipFileMarks then
 * computes patches from the resulting index without touching the file, and ApplyClipFilePatches
 * writes them in place. A patch has the width of the field it replaces, so no box moves; the
 * offsets hold only while the file keeps the layout that was indexed.
 */
#include "export/clip_file_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A clip's movie box is a few hundred bytes a second; a larger one is not the export's.
constexpr uint64_t kMaxMovieBox = 64ull * 1024 * 1024;

// The caller must have checked that four bytes are readable. The casts come before the shifts
// because a plain int would overflow when a byte of 0x80 or more moves to the top.
uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint64_t Be64(const uint8_t* p) {
    return (uint64_t(Be32(p)) << 32) | Be32(p + 4);
}

// Reads exactly four characters, so `text` must have at least that many. "moov" becomes
// 0x6d6f6f76, the same number Be32 gives for a box's kind field.
uint32_t Fourcc(const char* text) {
    return Be32(reinterpret_cast<const uint8_t*>(text));
}

std::string FourccText(uint32_t kind) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        text[size_t(i)] = char((kind >> (24 - 8 * i)) & 0xff);
    }
    return text;
}

// Sticks at the largest value instead of wrapping, so a sum over damaged entries cannot come out
// small again.
uint64_t AddBounded(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

// A box inside `data`: its kind and its payload [begin, end), offsets into `data`.
struct Box {
    uint32_t kind = 0;
    size_t begin = 0;
    size_t end = 0;
};

// The boxes of data[begin, end), in order; stops at the first one that overruns.
std::vector<Box> Children(const std::vector<uint8_t>& data, size_t begin, size_t end) {
    std::vector<Box> boxes;
    size_t at = begin;
    // `at` never passes `end`, because a box is accepted only when its size fits in the rest; the
    // unsigned subtraction therefore cannot wrap as long as begin <= end.
    while (end - at >= 8) {
        uint64_t size = Be32(&data[at]);
        size_t header = 8;
        // A size of 1 means the real size follows the kind as 64 bits, making the header 16 bytes;
        // a size of 0 means the box runs to the end of its parent.
        if (size == 1) {
            if (end - at < 16) {
                break;
            }
            size = Be64(&data[at + 8]);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // A size below the header length would give a payload that ends before it begins, and a
        // 64-bit size of 0 would keep the loop on the same spot forever.
        if (size < header || size > end - at) {
            break;
        }
        boxes.push_back({Be32(&data[at + 4]), at + header, at + size_t(size)});
        at += size_t(size);
    }
    return boxes;
}

// The first of several boxes of a kind wins. The pointer leads into `boxes`, so that vector must
// outlive it and stay unchanged.
const Box* Find(const std::vector<Box>& boxes, const char* kind) {
    for (const Box& box : boxes) {
        if (box.kind == Fourcc(kind)) {
            return &box;
        }
    }
    return nullptr;
}

// Parses a movie box's payload held in memory. Reads use offsets into `data_`, while offsets
// stored in the index go through At(), which adds the payload's place in the file.
class MovieParser {
public:
    MovieParser(std::vector<uint8_t> movie, uint64_t fileOffset)
        : data_(std::move(movie)), base_(fileOffset) {}

    std::optional<ClipFileIndex> Parse() {
        ClipFileIndex index;
        for (const Box& box : Children(data_, 0, data_.size())) {
            if (box.kind == Fourcc("mvhd")) {
                if (!MovieHeader(box, &index)) {
                    return std::nullopt;
                }
            } else if (box.kind == Fourcc("trak")) {
                index.tracks.push_back(Track(box));
            }
        }
        // Zero stands both for a missing movie header and for one that declares no timescale;
        // without a timescale no length could be converted.
        if (index.movieTimescale == 0) {
            return std::nullopt;
        }
        return index;
    }

private:
    size_t Size(const Box& box) const { return box.end - box.begin; }
    uint64_t At(size_t offset) const { return base_ + offset; }

    // Version 1 stores the two times before the timescale as 8 bytes each instead of 4. The
    // timescale thus sits at 4 + 4 + 4 = 12 or 4 + 8 + 8 = 20, and the duration right behind it
    // ends at 20 or 32, the sizes required here.
    bool MovieHeader(const Box& box, ClipFileIndex* index) {
        const bool wide = Size(box) >= 1 && data_[box.begin] == 1;
        const size_t timescaleAt = box.begin + (wide ? 20 : 12);
        const int width = wide ? 8 : 4;
        if (Size(box) < (wide ? 32u : 20u)) {
            return false;
        }
        index->movieTimescale = Be32(&data_[timescaleAt]);
        index->movieDurationAt = At(timescaleAt + 4);
        index->movieDurationWidth = width;
        return true;
    }

    // Unlike a short movie header, a missing or short box here does not fail the parse: its fields
    // keep their initial values, and PlanClipFileMarks takes an offset of 0 as "not there".
    ClipTrackIndex Track(const Box& trak) {
        ClipTrackIndex track;
        const std::vector<Box> parts = Children(data_, trak.begin, trak.end);
        if (const Box* tkhd = Find(parts, "tkhd"); tkhd != nullptr && Size(*tkhd) >= 4) {
            const bool wide = data_[tkhd->begin] == 1;
            // Behind the version, flags and two times come the track number and a reserved word, 4
            // bytes each, hence 8 bytes further than the timescale in the movie header.
            const size_t durationAt = tkhd->begin + (wide ? 28 : 20);
            track.flagsAt = At(tkhd->begin + 1);
            if (tkhd->end >= durationAt + (wide ? 8 : 4)) {
                track.trackDurationAt = At(durationAt);
                track.trackDurationWidth = wide ? 8 : 4;
            }
        }
        if (const Box* edts = Find(parts, "edts")) {
            const std::vector<Box> edits = Children(data_, edts->begin, edts->end);
            if (const Box* elst = Find(edits, "elst"); elst != nullptr && Size(*elst) >= 8) {
                const bool wide = data_[elst->begin] == 1;
                const size_t entry = elst->begin + 8;
                const size_t width = wide ? 8 : 4;
                // An entry is a duration and a media start of `width` bytes each, then 4 bytes of
                // rate. Only the first entry is looked at; `editAt` points at its duration, and
                // its media start lies `editWidth` bytes later.
                if (Be32(&data_[elst->begin + 4]) >= 1 && elst->end >= entry + 2 * width + 4) {
                    track.editAt = At(entry);
                    track.editWidth = int(width);
                    const uint64_t start =
                        wide ? Be64(&data_[entry + 8]) : uint64_t(Be32(&data_[entry + 4]));
                    // An empty edit (-1) shows nothing of the media.
                    const bool empty = wide ? start == ~0ull : start == 0xffffffffull;
                    track.editMediaStart = empty ? 0 : start;
                }
            }
        }
        const Box* mdia = Find(parts, "mdia");
        if (mdia == nullptr) {
            return track;
        }
        const std::vector<Box> media = Children(data_, mdia->begin, mdia->end);
        if (const Box* mdhd = Find(media, "mdhd"); mdhd != nullptr && Size(*mdhd) >= 4) {
            const bool wide = data_[mdhd->begin] == 1;
            const size_t timescaleAt = mdhd->begin + (wide ? 20 : 12);
            if (mdhd->end >= timescaleAt + 4) {
                track.timescale = Be32(&data_[timescaleAt]);
            }
        }
        if (const Box* hdlr = Find(media, "hdlr"); hdlr != nullptr && Size(*hdlr) >= 12) {
            track.handlerAt = At(hdlr->begin + 8);
            track.handler = FourccText(Be32(&data_[hdlr->begin + 8]));
        }
        const Box* minf = Find(media, "minf");
        const std::vector<Box> info =
            minf ? Children(data_, minf->begin, minf->end) : std::vector<Box>();
        const Box* stbl = Find(info, "stbl");
        if (stbl == nullptr) {
            return track;
        }
        const std::vector<Box> tables = Children(data_, stbl->begin, stbl->end);
        if (const Box* stsd = Find(tables, "stsd"); stsd != nullptr && Size(*stsd) >= 8) {
            // After version and flags comes the entry count, then the first entry: its size at 8
            // and its four-character kind at 12, which is why the kind needs a payload of 16
            // bytes.
            track.sampleEntries = Be32(&data_[stsd->begin + 4]);
            if (track.sampleEntries > 0 && Size(*stsd) >= 16) {
                track.sampleEntry = FourccText(Be32(&data_[stsd->begin + 12]));
            }
        }
        if (const Box* stsz = Find(tables, "stsz"); stsz != nullptr && Size(*stsz) >= 12) {
            track.samples = Be32(&data_[stsz->begin + 8]);
        }
        if (const Box* stts = Find(tables, "stts"); stts != nullptr && Size(*stts) >= 8) {
            // As many entries as the box holds, whatever it declares.
            const uint64_t declared = Be32(&data_[stts->begin + 4]);
            // A payload of 24 bytes has room for (24 - 8) / 8 = 2 entries, so a declared count of
            // 1000 is cut to 2 and the loop stays inside the box.
            const uint64_t entries = std::min<uint64_t>(declared, (Size(*stts) - 8) / 8);
            for (uint64_t i = 0; i < entries; ++i) {
                const uint8_t* entry = &data_[stts->begin + 8 + size_t(i) * 8];
                // An entry is a sample count and the length of each of those samples: 300 samples
                // of 512 units add 153600. The product of two 32-bit numbers fits in 64 bits; the
                // running sum might not, so it is bounded.
                const uint64_t run = uint64_t(Be32(entry)) * Be32(entry + 4);
                track.mediaDuration = AddBounded(track.mediaDuration, run);
            }
        }
        return track;
    }

    std::vector<uint8_t> data_;
    uint64_t base_;
};

void PutBe(std::vector<uint8_t>* out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out->push_back(uint8_t((value >> (8 * i)) & 0xff));
    }
}

// A value too large for `width` loses its high bytes silently, so its range has to be checked
// before the call.
ClipFilePatch Field(uint64_t offset, uint64_t value, int width) {
    ClipFilePatch patch;
    patch.offset = offset;
    PutBe(&patch.bytes, value, width);
    return patch;
}

// Rounds to the nearest unit: 1001 ms at a timescale of 600 is 600.6 and gives 601. Negative
// lengths become 0.
uint64_t Scale(int64_t ms, uint32_t timescale) {
    return ms <= 0 ? 0 : (uint64_t(ms) * timescale + 500) / 1000;
}

}  // namespace

int64_t ClipTrackIndex::ToMs(uint64_t units) const {
    if (timescale == 0) {
        return 0;
    }
    // Whole seconds and the rest are converted apart so that units * 1000 cannot overflow. 100000
    // units at 48000 are 2 s and 4000 units, giving 2000 + 83 = 2083 ms, rounded down. The cap on
    // the seconds leaves room for the rest, which is below 1000 ms.
    const uint64_t whole = units / timescale;
    const uint64_t rest = units % timescale;
    return int64_t(std::min<uint64_t>(whole, uint64_t(INT64_MAX / 1000 - 1)) * 1000 +
                   rest * 1000 / timescale);
}

const ClipTrackIndex* ClipFileIndex::Track(const std::string& handler) const {
    for (const ClipTrackIndex& track : tracks) {
        if (track.handler == handler) {
            return &track;
        }
    }
    return nullptr;
}

const ClipTrackIndex* ClipFileIndex::TrackOf(const std::string& sampleEntry) const {
    for (const ClipTrackIndex& track : tracks) {
        if (track.sampleEntry == sampleEntry) {
            return &track;
        }
    }
    return nullptr;
}

// Media data is stepped over by its header, so the cost does not grow with its size. `read` must
// deliver the full length or return false. A box that overruns the file fails the whole read here,
// whereas Children keeps the boxes before it.
std::optional<ClipFileIndex> ReadClipFileIndex(uint64_t fileSize, const ClipFileRead& read) {
    uint64_t at = 0;
    while (fileSize - at >= 8) {
        uint8_t header[16];
        if (!read(at, 8, header)) {
            return std::nullopt;
        }
        uint64_t size = Be32(header);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (fileSize - at < 16 || !read(at + 8, 8, header + 8)) {
                return std::nullopt;
            }
            size = Be64(header + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < headerSize || size > fileSize - at) {
            return std::nullopt;
        }
        if (Be32(header + 4) == Fourcc("moov")) {
            const uint64_t length = size - headerSize;
            // The length comes from the file itself, so it is bounded before memory is allocated
            // for it.
            if (length > kMaxMovieBox) {
                return std::nullopt;
            }
            std::vector<uint8_t> movie(static_cast<size_t>(length));
            if (length > 0 && !read(at + headerSize, size_t(length), movie.data())) {
                return std::nullopt;
            }
            return MovieParser(std::move(movie), at + headerSize).Parse();
        }
        at += size;
    }
    return std::nullopt;
}

std::optional<ClipFileIndex> ReadClipFileIndex(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<ClipFileIndex> index;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        index = ReadClipFileIndex(uint64_t(info.st_size), [&](uint64_t offset, size_t length,
                                                              uint8_t* out) {
            // pread may deliver fewer bytes than asked, so the loop goes on until the range is
            // full. A result of 0 means the file ended before the size fstat reported, which
            // counts as a failure.
            for (size_t done = 0; done < length;) {
                const ssize_t got = ::pread(fd, out + done, length - done, off_t(offset + done));
                if (got <= 0) {
                    return false;
                }
                done += size_t(got);
            }
            return true;
        });
    }
    ::close(fd);
    return index;
}

std::optional<ClipFileIndex> ReadClipFileIndex(const uint8_t* data, size_t size) {
    return ReadClipFileIndex(size, [&](uint64_t offset, size_t length, uint8_t* out) {
        // Comparing against size - offset avoids offset + length, which could wrap.
        if (offset > size || length > size - offset) {
            return false;
        }
        if (length > 0) {
            std::memcpy(out, data + offset, length);
        }
        return true;
    });
}

std::vector<ClipFilePatch> PlanClipFileMarks(const ClipFileIndex& index,
                                             const ClipFileMarks& marks) {
    std::vector<ClipFilePatch> patches;
    const uint64_t movieLength = Scale(marks.clipMs, index.movieTimescale);
    const uint64_t widest = index.movieDurationWidth == 8 ? ~0ull : 0xffffffffull;
    // A length that does not fit the field leaves the old duration in place rather than writing a
    // truncated one.
    if (index.movieDurationAt != 0 && movieLength <= widest) {
        patches.push_back(Field(index.movieDurationAt, movieLength, index.movieDurationWidth));
    }
    for (const ClipTrackIndex& track : index.tracks) {
        if (track.sampleEntry == "tx3g") {
            // Enabled is the flags' lowest bit; "in movie" and "in preview" stay.
            if (track.flagsAt != 0) {
                patches.push_back(Field(track.flagsAt, 0x000006, 3));
            }
            if (track.handlerAt != 0) {
                patches.push_back(Field(track.handlerAt, Fourcc("text"), 4));
            }
        } else if (track.handler == "soun" && track.editAt != 0) {
            // Half the range, because an edit's media start is signed and -1 marks an empty edit.
            const uint64_t limit = track.editWidth == 8 ? ~0ull >> 1 : 0x7fffffffull;
            // The two values use different units: `movieLength` counts in the movie's timescale,
            // `soundLeadIn` in the track's own, like `mediaDuration`. At 48000, a lead-in of 2112
            // skips 44 ms of sound. A lead-in reaching the media's end would leave nothing to
            // play, so the edit then stays as it was.
            if (marks.soundLeadIn <= limit && movieLength <= limit &&
                marks.soundLeadIn < track.mediaDuration) {
                patches.push_back(Field(track.editAt, movieLength, track.editWidth));
                patches.push_back(Field(track.editAt + uint64_t(track.editWidth), marks.soundLeadIn,
                                        track.editWidth));
                // The track header's duration counts in the movie's timescale too and must agree
                // with the edit just changed.
                if (track.trackDurationAt != 0) {
                    patches.push_back(
                        Field(track.trackDurationAt, movieLength, track.trackDurationWidth));
                }
            }
        }
    }
    return patches;
}

// Opens an existing file without truncating it. Patches are written in order, and the first
// failure stops the rest; those already written stay in the file, so after false it may be partly
// patched.
bool ApplyClipFilePatches(const std::string& path, const std::vector<ClipFilePatch>& patches) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (const ClipFilePatch& patch : patches) {
        ok = ok && ::pwrite(fd, patch.bytes.data(), patch.bytes.size(), off_t(patch.offset)) ==
                       ssize_t(patch.bytes.size());
    }
    // close comes first in the condition so that the descriptor is released even after a failed
    // write, and an error it reports makes the result false.
    return ::close(fd) == 0 && ok;
}
