#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "telemetry/mp4_box_walker.h"

// The sample tables of a track, read through small windows of their own: where each sample
// lies and how long it is, and when it plays. Memory is the windows, whatever the tables
// declare.

// The file the tables lie in: all of it in memory, or read on demand by its owner, who keeps
// the bound on what may be read.
class CTrackFile {
public:
    // The whole file, or null when it is read.
    const uint8_t* Memory() const { return memory_; }
    uint64_t Size() const { return size_; }
    // Bytes [offset, offset + length) of the file into `out`; false when they could not all
    // be read or may not be.
    virtual bool ReadForWindow(uint64_t offset, size_t length, uint8_t* out) = 0;
    // A table could not be read where it was needed: the track ends here, cut.
    virtual void StopReading() = 0;

protected:
    ~CTrackFile() = default;
    const uint8_t* memory_ = nullptr;
    uint64_t size_ = 0;
};

// Bytes of the file kept for one use (the movie box's headers, one sample table), read
// from where they are first asked for on, so that a use going through the file in order
// reads each byte once.
class CSampleTableWindow {
public:
    // What a window reads at most at a time.
    static constexpr uint64_t kSize = 64u << 10;
    // Every read lands where each byte's address matches its file offset modulo this: the
    // kernel copies several times slower into memory placed otherwise.
    static constexpr uintptr_t kCopyAlign = 64;
    // Where in `block` (kCopyAlign bytes longer than needed, and one more step) the bytes of
    // the file from `offset` on go.
    static uint8_t* PlaceFor(uint8_t* block, uint64_t offset) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(block);
        const uintptr_t aligned = (at + kCopyAlign - 1) & ~(kCopyAlign - 1);
        return block + (aligned - at) + (offset % kCopyAlign);
    }

    // Bytes [offset, offset + length) of the file; when they are not at hand, the window
    // reads from offset on up to `end` (as far as it holds), keeping the bytes from offset
    // on that it holds or that `held` points at. Null when they cannot be read.
    const uint8_t* Get(CTrackFile& file, uint64_t offset, size_t length, uint64_t end,
                       const uint8_t* held = nullptr, size_t heldLength = 0);
    // The bytes at hand from offset on.
    size_t HeldFrom(uint64_t offset) const;
    // Takes over bytes of the file read elsewhere, as far as the window holds.
    void Adopt(uint64_t offset, const uint8_t* bytes, size_t length);
    uint64_t End() const { return start_ + length_; }
    // The byte at offset, which must be at hand.
    const uint8_t* At(uint64_t offset) const { return data_ + (offset - start_); }
    void Release();

private:
    std::unique_ptr<uint8_t[]> block_;
    uint8_t* data_ = nullptr;  // where the byte at start_ lies in block_
    uint64_t start_ = 0;
    size_t length_ = 0;
};
// A sample table of the movie box: entries of one size, through a window of their own.
class CSampleTable {
public:
    // The table's bytes already read (by the movie box's walk: `held`, heldLength bytes from
    // start on) are taken over, not read again.
    void Set(CTrackFile* file, uint64_t start, uint64_t count, size_t entrySize,
             const uint8_t* held, size_t heldLength);
    void Release();
    // Entry `index` (below Count()) and how many entries from it on are at hand, at least
    // one. Null when the table cannot be read there; the file has then been told to stop.
    const uint8_t* Entries(uint64_t index, uint64_t* available);
    __attribute__((always_inline)) const uint8_t* Entry(uint64_t index) {
        uint64_t available = 0;
        return Entries(index, &available);
    }
    uint64_t Count() const { return count_; }

private:
    CTrackFile* file_ = nullptr;
    uint64_t start_ = 0;  // where entry 0 lies in the file
    uint64_t count_ = 0;
    size_t entrySize_ = 0;
    CSampleTableWindow window_;
};
// Where the samples of a track lie, one after the other in decoding order.
class CSamplePlaces {
public:
    // A timed-text sample holds a 16-bit length and at most that many bytes of text.
    static constexpr uint32_t kMaxTextSample = 2 + 0xFFFF;
    // Samples this close behind one another are read in one go: a few KiB more are cheaper
    // than another read call.
    static constexpr uint64_t kMaxGapInOneRead = 8u << 10;

    // The next sample's place, which stays the next one until Pass; false after the last.
    bool Current(uint64_t* offset, uint32_t* size);
    void Pass(uint32_t size);
    bool Next(uint64_t* offset, uint32_t* size);
    // Passes over samples as long as `visit(offset, size, index)` takes them, at most
    // `most`; returns how many. Samples beyond the end of the file hold no line and are
    // passed a chunk at a time without a visit.
    template <class Visit>
    uint64_t Walk(uint64_t most, Visit visit);
    uint64_t Index() const { return index_; }

    // The bytes from the current sample to the end of its chunk, as far as `most`, that
    // lie one after the other (the sizes the table holds at hand).
    uint64_t RestOfChunk(uint64_t most);

    CSampleTable* sizes = nullptr;  // the size table (used when constantSize is 0)
    uint32_t constantSize = 0;
    uint64_t count = 0;     // samples taken: as declared, up to the reader's bound
    uint64_t declared = 0;  // as far as the size table holds them
    CSampleTable* chunkOffsets = nullptr;
    bool wideOffsets = false;
    uint64_t chunkCount = 0;
    CSampleTable* runs = nullptr;  // sample-to-chunk entries
    uint64_t runCount = 0;
    // Beyond this the places of a chunk stop growing: its other samples lie beyond too.
    uint64_t fileSize = 0;

private:
    bool NextChunk();
    bool EnterChunk();
    uint64_t ChunkOffset(uint64_t chunk);

    uint64_t index_ = 0;     // samples passed
    uint64_t run_ = 0;       // current sample-to-chunk entry
    uint64_t chunk_ = 0;     // current chunk, 1-based
    uint64_t chunkEnd_ = 0;  // first chunk of the next entry
    uint64_t perChunk_ = 0;  // samples in each chunk of this entry
    uint64_t inChunk_ = 0;   // samples of the current chunk passed
    uint64_t offset_ = 0;    // where the next sample of the chunk starts
    bool inRun_ = false;     // chunk_ and perChunk_ belong to entry run_
};

// The presentation time of each sample in decoding order. The nanoseconds are kept exact
// by adding each sample's step, so a sample costs no division.
class CSampleClock {
public:
    // value * 10^9 / timescale, rounded down, without overflow for 64-bit values.
    static uint64_t ScaleToNs(uint64_t value, uint32_t timescale);

    // Presentation time of the current sample, in ms (at most INT32_MAX).
    int32_t Ms() const;
    // Moves on by this many samples.
    void Advance(uint64_t samples);

    // The clock's steps that need no check (within its time entry, past the media start),
    // as a value that a walk keeps in registers: taken from the clock and put back.
    struct Run {
        void Step();
        int32_t Ms() const;
        uint64_t left = 0;  // steps that may still be taken
        uint64_t taken = 0;
        uint64_t whole = 0, rest = 0;  // as the clock's, the empty edits' time counted in
        uint64_t stepWhole = 0, stepRest = 0;
        uint32_t timescale = 1;
    };
    Run TakeRun() const;
    void PutRun(const Run& run);

    CSampleTable* times = nullptr;  // decoding time entries
    uint64_t timeCount = 0;
    uint32_t timescale = 1;
    uint64_t mediaStart = 0;
    uint64_t emptyNs = 0;

private:
    bool StepExactly();
    void AdvanceSlowly(uint64_t samples);
    void Recompute();

    uint64_t entry_ = 0;  // next decoding time entry
    uint64_t left_ = 0;   // samples left in the current one
    uint64_t delta_ = 0;
    uint64_t stepWhole_ = 0, stepRest_ = 0;  // delta_ * 10^9 / timescale
    uint64_t time_ = 0;                      // decoding time, in the timescale
    uint64_t whole_ = 0, rest_ = 0;          // (time_ - mediaStart) * 10^9 / timescale
};

inline size_t CSampleTableWindow::HeldFrom(uint64_t offset) const {
    return offset >= start_ && offset - start_ < length_ ? length_ - size_t(offset - start_) : 0;
}

// Inlined into every walk over the tables: the call would cost more than the entry.
__attribute__((always_inline)) inline const uint8_t* CSampleTable::Entries(uint64_t index,
                                                                           uint64_t* available) {
    // The entries lie inside the movie box, which lies inside the file: no sum overflows.
    const uint64_t at = start_ + index * entrySize_;
    const uint8_t* entry = nullptr;
    if (file_->Memory()) {
        entry = file_->Memory() + at;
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
        const uint64_t end =
            at + std::min<uint64_t>((count_ - index) * entrySize_,
                                    CSampleTableWindow::kSize / entrySize_ * entrySize_);
        entry = window_.Get(*file_, at, entrySize_, end);
        if (!entry) {
            file_->StopReading();
            *available = 0;
            return nullptr;
        }
        held = window_.HeldFrom(at) / entrySize_;
    }
    *available = std::min(held, count_ - index);
    return entry;
}

__attribute__((always_inline)) inline uint64_t CSamplePlaces::ChunkOffset(uint64_t chunk) {
    const uint8_t* p = chunkOffsets->Entry(chunk - 1);
    // A chunk whose place cannot be read lies nowhere in the file (the file has been told to stop).
    if (!p)
        return UINT64_MAX;
    return wideOffsets ? Mp4Be64(p) : uint64_t(Mp4Be32(p));
}

__attribute__((always_inline)) inline bool CSamplePlaces::NextChunk() {
    // The next chunk of the same entry is the common case; EnterChunk finds any other.
    if (inRun_ && perChunk_ > 0 && chunk_ + 1 < chunkEnd_ && chunk_ + 1 <= chunkCount) {
        ++chunk_;
        offset_ = ChunkOffset(chunk_);
        inChunk_ = 0;
        return true;
    }
    return EnterChunk();
}

inline bool CSamplePlaces::Current(uint64_t* offset, uint32_t* size) {
    if (index_ >= count || (inChunk_ >= perChunk_ && !NextChunk()))
        return false;
    uint32_t sampleSize = constantSize;
    if (!sampleSize) {
        const uint8_t* entry = sizes->Entry(index_);
        if (!entry)
            return false;
        sampleSize = Mp4Be32(entry);
    }
    *offset = offset_;
    *size = sampleSize;
    return true;
}

inline void CSamplePlaces::Pass(uint32_t size) {
    if (offset_ < fileSize)
        offset_ += size;
    ++inChunk_;
    ++index_;
}

// Always inlined into its caller, so that what the visit keeps stays in registers. A visit
// refuses a sample that lies beyond what it can see, which includes every sample beyond the
// end of the file: those are then passed a chunk at a time here.
template <class Visit>
__attribute__((always_inline)) inline uint64_t CSamplePlaces::Walk(uint64_t most, Visit visit) {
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
                        offset = Mp4Be64(entry + (k - 1) * 8);
                        if (!visit(offset, size, index_ + k))
                            break;
                    }
                } else {
                    for (; k < n; ++k) {
                        offset = Mp4Be32(entry + (k - 1) * 4);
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
                    const uint32_t size = Mp4Be32(entry + k * 4);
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

inline int32_t CSampleClock::Ms() const {
    return static_cast<int32_t>(std::min<uint64_t>((whole_ + emptyNs) / 1'000'000, INT32_MAX));
}

inline bool CSampleClock::StepExactly() {
    Run run = TakeRun();
    if (run.left == 0)
        return false;
    run.Step();
    PutRun(run);
    return true;
}

inline CSampleClock::Run CSampleClock::TakeRun() const {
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

inline void CSampleClock::PutRun(const Run& run) {
    time_ += (run.taken - run.left) * delta_;
    left_ -= run.taken - run.left;
    whole_ = run.whole - emptyNs;
    rest_ = run.rest;
}

inline void CSampleClock::Run::Step() {
    whole += stepWhole;
    rest += stepRest;
    if (rest >= timescale) {
        rest -= timescale;
        ++whole;
    }
    --left;
}

inline int32_t CSampleClock::Run::Ms() const {
    return static_cast<int32_t>(std::min<uint64_t>(whole / 1'000'000, INT32_MAX));
}

inline void CSampleClock::Advance(uint64_t samples) {
    // A few steps cost less than working the time out anew.
    if (samples <= 8) {
        while (samples > 0 && StepExactly())
            --samples;
    }
    if (samples > 0)
        AdvanceSlowly(samples);
}
