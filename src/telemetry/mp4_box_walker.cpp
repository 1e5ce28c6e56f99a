/*
 * Finds the first timed-text track in a movie box and notes where its sample tables lie, without
 * reading the tables themselves. FindMp4TextTrack steps through the movie box's children and hands
 * each track box to ReadTrack until one fits. ReadTrack descends level by level through FindFirst,
 * which relies on CMp4ChildBoxes::Next for bounds checks. Bytes come only through CMp4BoxBytes, at
 * most 24 at a time.
 */
#include "telemetry/mp4_box_walker.h"

#include <algorithm>
#include <limits>

bool CMp4ChildBoxes::Next(CMp4Box* box) {
    uint8_t header[16];
    if (end_ - pos_ < 8 || !bytes_->ReadBoxBytes(pos_, 8, header))
        return false;
    uint64_t boxSize = Mp4Be32(header);
    box->type = Mp4Be32(header + 4);
    uint64_t headerSize = 8;
    // A size of 1 means the real size follows as 64 bits: with 100 there, the payload starts 16
    // bytes in and is 84 long.
    if (boxSize == 1) {
        if (end_ - pos_ < 16 || !bytes_->ReadBoxBytes(pos_ + 8, 8, header + 8))
            return false;
        boxSize = Mp4Be64(header + 8);
        headerSize = 16;
    } else if (boxSize == 0) {
        boxSize = end_ - pos_;
    }
    // Refusing sizes below the header keeps the subtraction below from wrapping, and the upper
    // bound keeps pos_ from passing end_, on which the unsigned end_ - pos_ tests depend.
    if (boxSize < headerSize || boxSize > end_ - pos_)
        return false;
    box->start = pos_ + headerSize;
    box->size = boxSize - headerSize;
    box->found = true;
    pos_ += boxSize;
    return true;
}

namespace {

// What the movie's first header says of its timescale, or of a track's media header: 0 when
// the header is too short to say.
uint32_t HeaderTimescale(CMp4BoxBytes* bytes, const CMp4Box& header) {
    uint8_t fields[CMp4BoxBytes::kMaxRead] = {};
    if (header.size >= 4 &&
        bytes->ReadBoxBytes(header.start, std::min<size_t>(header.size, 24), fields)) {
        // Version 1 stores two 8-byte times after the 4 version and flag bytes, so the timescale
        // is at 4 + 16 = 20; version 0 has 4-byte times, giving 12.
        const size_t at = fields[0] == 1 ? 20 : 12;
        if (header.size >= at + 4)
            return Mp4Be32(fields + at);
    }
    return 0;
}

// 1: a timed-text track; 0: another track; -1: a timed-text track whose tables are too short
// to read, which ends the walk.
int ReadTrack(CMp4BoxBytes* bytes, const CMp4Box& trak, CMp4TextTrack* track) {
    CMp4Box mdia, edts, mdhd, minf, stbl, stsd, stts, stsc, stsz, co64, stco;
    CMp4ChildBoxes(bytes, trak).FindFirst({"mdia", "edts"}, {&mdia, &edts});
    if (mdia.found)
        CMp4ChildBoxes(bytes, mdia).FindFirst({"mdhd", "minf"}, {&mdhd, &minf});
    if (minf.found)
        CMp4ChildBoxes(bytes, minf).FindFirst({"stbl"}, {&stbl});
    if (stbl.found) {
        CMp4ChildBoxes(bytes, stbl)
            .FindFirst({"stsd", "stts", "stsc", "stsz", "co64", "stco"},
                       {&stsd, &stts, &stsc, &stsz, &co64, &stco});
    }
    if (!mdhd.found || !stsd.found)
        return 0;
    // The sample description decides: a timed-text entry, whatever the handler says.
    uint8_t description[16];
    if (stsd.size < 16 || !bytes->ReadBoxBytes(stsd.start, 16, description) ||
        Mp4Be32(description + 4) < 1 || Mp4Be32(description + 12) != Mp4Fourcc("tx3g"))
        return 0;
    const uint32_t timescale = HeaderTimescale(bytes, mdhd);
    // Returning 0 lets the caller try a later track, unlike the -1 below.
    if (timescale == 0 || !stts.found || !stsc.found || !stsz.found || !(co64.found || stco.found))
        return 0;
    // Edit list: empty edits before the first media edit shift the track; the first media
    // edit's start is where presentation begins.
    CMp4TextTrack found;
    CMp4Box elst;
    if (edts.found)
        CMp4ChildBoxes(bytes, edts).FindFirst({"elst"}, {&elst});
    uint8_t editHeader[8];
    if (elst.found && elst.size >= 8 && bytes->ReadBoxBytes(elst.start, 8, editHeader)) {
        const bool wideEdit = editHeader[0] == 1;
        const size_t entrySize = wideEdit ? 20 : 12;
        // The stated count is capped by what the box can hold: 32 bytes of version 0 give (32 - 8)
        // / 12 = 2 entries.
        const uint64_t count =
            std::min<uint64_t>(Mp4Be32(editHeader + 4), (elst.size - 8) / entrySize);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t e[20];
            if (!bytes->ReadBoxBytes(elst.start + 8 + i * entrySize, entrySize, e))
                break;
            const uint64_t duration = wideEdit ? Mp4Be64(e) : Mp4Be32(e);
            // The signed casts matter: 0xFFFFFFFF must become -1, the mark of an empty edit. Edits
            // (500, -1) then (1000, 200) give emptyMovieTime 500 and mediaStart 200.
            const int64_t mediaTime = wideEdit ? static_cast<int64_t>(Mp4Be64(e + 8))
                                               : static_cast<int32_t>(Mp4Be32(e + 4));
            if (mediaTime < 0) {
                // A duration that would overflow the sum is left out.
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

}  // namespace

bool FindMp4TextTrack(CMp4BoxBytes* bytes, uint64_t start, uint64_t size, uint32_t* movieTimescale,
                      CMp4TextTrack* track) {
    *movieTimescale = 0;
    // Kept apart from the timescale, which may be 0 even after a header was seen.
    bool haveHeader = false;
    bool haveTrack = false;
    CMp4ChildBoxes children(bytes, start, size);
    CMp4Box box;
    // The header and the track may come in either order, so the walk goes on until it has both.
    while (!(haveHeader && haveTrack) && children.Next(&box)) {
        if (box.type == Mp4Fourcc("mvhd") && !haveHeader) {
            haveHeader = true;
            *movieTimescale = HeaderTimescale(bytes, box);
        } else if (box.type == Mp4Fourcc("trak") && !haveTrack) {
            const int found = ReadTrack(bytes, box, track);
            if (found < 0)
                return false;
            haveTrack = found > 0;
        }
    }
    return haveTrack;
}
