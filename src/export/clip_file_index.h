#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The movie index of an MP4 file as the export wrote it: per track what it holds (handler,
// sample entries, samples, media length, edit list), and where the few fields lie that the
// export sets once the muxer is done. Only box headers and the movie box are read; every count
// is bounded by the bytes that hold it, so a file that lies about itself (the export reads its
// own output, and the fuzzer anything) costs at most the movie box. Standard library only.

struct ClipTrackIndex {
    std::string handler;      // "vide", "soun", "sbtl", "text", ...
    std::string sampleEntry;  // the first sample entry's kind ("avc1", "mp4a", "tx3g"), or empty
    uint32_t sampleEntries = 0;
    uint64_t samples = 0;
    uint32_t timescale = 0;       // of the media
    uint64_t mediaDuration = 0;   // the samples' durations added up, in the media's timescale
    uint64_t editMediaStart = 0;  // where the first edit starts in the media (0: no edit list)

    // Where the fields lie in the file (0: not present).
    uint64_t flagsAt = 0;          // the track header's 24-bit flags
    uint64_t trackDurationAt = 0;  // the track header's duration, `trackDurationWidth` bytes
    int trackDurationWidth = 4;
    uint64_t handlerAt = 0;  // the media handler's 4-byte kind
    uint64_t editAt = 0;     // the first edit: its duration, then its media start
    int editWidth = 4;       // of each of those two fields

    // The media's length in ms (0 without a timescale).
    int64_t MediaMs() const { return ToMs(mediaDuration); }
    // A length in the media's timescale in ms.
    int64_t ToMs(uint64_t units) const;
};

struct ClipFileIndex {
    uint32_t movieTimescale = 0;
    uint64_t movieDurationAt = 0;  // the movie header's duration field
    int movieDurationWidth = 4;
    std::vector<ClipTrackIndex> tracks;

    // The first track with this handler; null when there is none.
    const ClipTrackIndex* Track(const std::string& handler) const;
    // The first track whose sample entry is of this kind; null when there is none.
    const ClipTrackIndex* TrackOf(const std::string& sampleEntry) const;
};

// Reads `length` bytes at `offset` into `out`; false when they are not all there.
using ClipFileRead = std::function<bool(uint64_t offset, size_t length, uint8_t* out)>;

// The index of a file of `fileSize` bytes read through `read`; nothing when it has no movie
// box that parses (too large, cut, or boxes that overrun their parents).
std::optional<ClipFileIndex> ReadClipFileIndex(uint64_t fileSize, const ClipFileRead& read);
std::optional<ClipFileIndex> ReadClipFileIndex(const std::string& path);
std::optional<ClipFileIndex> ReadClipFileIndex(const uint8_t* data, size_t size);

// A change of bytes in place: the index keeps its size, so nothing else of the file moves.
struct ClipFilePatch {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

// What the export marks in its clip once the muxer is done.
struct ClipFileMarks {
    // The clip's length in ms: the movie, and the sound's edit, last that long.
    int64_t clipMs = 0;
    // Samples of the sound's media before its first real one (the AAC encoder's priming),
    // skipped by the sound's edit so that players start picture and sound together.
    uint64_t soundLeadIn = 0;
};

// The patches that make the telemetry's timed-text track one players keep hidden (not enabled,
// a plain text handler rather than a subtitle one) while readers of the card's recordings
// still find its "tx3g" samples, and that let the sound start after its priming and end with
// the picture. Empty where the index lacks what a patch needs.
std::vector<ClipFilePatch> PlanClipFileMarks(const ClipFileIndex& index,
                                             const ClipFileMarks& marks);
bool ApplyClipFilePatches(const std::string& path, const std::vector<ClipFilePatch>& patches);
