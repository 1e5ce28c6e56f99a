/*
 * Reads a track's sample tables through small windows on the file and turns them into byte places
 * and presentation times. Table entries come from the file's memory, from bytes at hand, or from a
 * read that fills the window. CSamplePlaces combines chunk runs, chunk offsets and sizes, while
 * CSampleClock follows the time entries on its own, so a caller has to move both on by the same
 * number of samples.
 */
#include "telemetry/sample_table_window.h"

#include <cstring>
#include <limits>

// Splitting off the whole seconds keeps the products small: 100000 at timescale 30000 gives 3
// whole and 10000 left over, so 3333333333 ns. The timescale must not be 0.
uint64_t CSampleClock::ScaleToNs(uint64_t value, uint32_t timescale) {
    const uint64_t whole = value / timescale;
    const uint64_t rest = value % timescale;
    constexpr uint64_t kNs = 1'000'000'000ull;
    if (whole > std::numeric_limits<uint64_t>::max() / kNs / 2)
        return std::numeric_limits<uint64_t>::max() / 2;
    return whole * kNs + rest * kNs / timescale;
}

const uint8_t* CSampleTableWindow::Get(CTrackFile& file, uint64_t offset, size_t length,
                                       uint64_t end, const uint8_t* held, size_t heldLength) {
    // The offset is compared first, so that the subtraction cannot wrap.
    if (offset > file.Size() || length > file.Size() - offset)
        return nullptr;
    if (file.Memory())
        return file.Memory() + offset;
    if (offset >= start_ && offset - start_ <= length_ && length <= length_ - (offset - start_))
        return data_ + (offset - start_);
    const uint64_t last = std::min<uint64_t>(std::max<uint64_t>(end, offset + length), file.Size());
    const size_t wanted = size_t(std::min<uint64_t>(last - offset, kSize));
    if (length > wanted)
        return nullptr;
    if (!block_)
        block_.reset(new uint8_t[kSize + 2 * kCopyAlign]);  // only bytes read are used
    // The window's own bytes take precedence over the caller's.
    if (size_t own = HeldFrom(offset)) {
        held = data_ + (offset - start_);
        heldLength = own;
    }
    // What is at hand from offset on stays; only the rest is read.
    const size_t kept = std::min(heldLength, wanted);
    uint8_t* const data = PlaceFor(block_.get(), offset);
    // The kept bytes may lie in this same block and overlap their new place, hence memmove.
    if (kept > 0)
        std::memmove(data, held, kept);
    // The move may have overwritten the old bytes, so the window counts as empty until the read
    // succeeds.
    length_ = 0;
    data_ = data;
    if (!file.ReadForWindow(offset + kept, wanted - kept, data_ + kept))
        return nullptr;
    start_ = offset;
    length_ = wanted;
    return data_;
}

void CSampleTableWindow::Adopt(uint64_t offset, const uint8_t* bytes, size_t length) {
    if (!block_)
        block_.reset(new uint8_t[kSize + 2 * kCopyAlign]);
    data_ = PlaceFor(block_.get(), offset);
    length_ = std::min<size_t>(length, kSize);
    start_ = offset;
    std::memcpy(data_, bytes, length_);
}

void CSampleTableWindow::Release() {
    block_.reset();
    data_ = nullptr;
    start_ = 0;
    length_ = 0;
}

void CSampleTable::Set(CTrackFile* file, uint64_t start, uint64_t count, size_t entrySize,
                       const uint8_t* held, size_t heldLength) {
    file_ = file;
    start_ = start;
    count_ = count;
    entrySize_ = entrySize;
    // A file in memory never needs the window; otherwise bytes past the table's end are left out.
    if (held && !file->Memory())
        window_.Adopt(start, held, size_t(std::min<uint64_t>(heldLength, count * entrySize)));
}

void CSampleTable::Release() {
    window_.Release();
    *this = CSampleTable();
}

// Finds the next chunk that holds samples. With entries (1, 3) and (5, 2) and 6 chunks, chunks 1
// to 4 hold 3 samples each, and 5 and 6 hold 2.
bool CSamplePlaces::EnterChunk() {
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
        const uint64_t firstChunk = Mp4Be32(run);
        const uint64_t samples = Mp4Be32(run + 4);
        uint64_t nextFirst = chunkCount + 1;
        if (run_ + 1 < runCount) {
            const uint8_t* next = runs->Entry(run_ + 1);
            if (!next)
                return false;
            nextFirst = Mp4Be32(next);
        }
        // An entry that starts at chunk 0 or covers no chunks is skipped.
        if (firstChunk < 1 || nextFirst <= firstChunk) {
            ++run_;
            continue;
        }
        inRun_ = true;
        // Stands just before the entry's first chunk, with nothing left to pass, so the next round
        // steps into it.
        chunk_ = firstChunk - 1;
        chunkEnd_ = nextFirst;
        perChunk_ = samples;
        inChunk_ = perChunk_;
    }
}

uint64_t CSamplePlaces::RestOfChunk(uint64_t most) {
    // Samples this close behind one another are read in one go: a few KiB more are cheaper
    // than another read call. A sample's text is at most kMaxTextSample long.
    const uint64_t left = std::min(perChunk_ - std::min(inChunk_, perChunk_), count - index_);
    if (left == 0)
        return 0;
    if (constantSize) {
        const uint64_t text = std::min<uint64_t>(constantSize, kMaxTextSample);
        if (constantSize - text > kMaxGapInOneRead)
            return std::min(text, most);
        // Of the last sample only the text counts: three samples of 70000 bytes give 2 * 70000 +
        // 65537, if `most` allows.
        return std::min((std::min(left, most) - 1) * constantSize + text, most);
    }
    uint64_t available = 0;
    const uint8_t* entry = sizes->Entries(index_, &available);
    if (!entry)
        return 0;
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < std::min(left, available) && bytes < most; ++i) {
        const uint64_t size = Mp4Be32(entry + i * 4);
        const uint64_t text = std::min<uint64_t>(size, kMaxTextSample);
        bytes += text;
        if (size - text > kMaxGapInOneRead)
            break;
        bytes += size - text;
    }
    return std::min(bytes, most);
}

bool CSamplePlaces::Next(uint64_t* offset, uint32_t* size) {
    if (!Current(offset, size))
        return false;
    Pass(*size);
    return true;
}

// Works the time out from time_ alone; whole_ and rest_ must change together, since later steps
// carry the remainder on. Time before mediaStart counts as 0.
void CSampleClock::Recompute() {
    const uint64_t media = time_ > mediaStart ? time_ - mediaStart : 0;
    whole_ = ScaleToNs(media, timescale);
    rest_ = (media % timescale) * 1'000'000'000ull % timescale;
}

void CSampleClock::AdvanceSlowly(uint64_t samples) {
    while (samples > 0) {
        if (left_ == 0) {
            // Samples beyond the time table keep the last time.
            if (entry_ >= timeCount)
                return;
            const uint8_t* entry = times->Entry(entry_);
            if (!entry)
                return;
            left_ = Mp4Be32(entry);
            delta_ = Mp4Be32(entry + 4);
            // For a delta of 1001 at timescale 30000 this is 33366666 ns, remainder 20000; the
            // second step carries one extra nanosecond.
            stepWhole_ = delta_ * 1'000'000'000ull / timescale;
            stepRest_ = delta_ * 1'000'000'000ull % timescale;
            ++entry_;
            continue;
        }
        // Takes as many samples as the entry still has in one multiplication. A single one is
        // stepped exactly unless TakeRun allows no step, as before the media start.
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
