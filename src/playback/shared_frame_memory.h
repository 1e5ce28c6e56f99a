#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "playback/gst_support.h"

// Frames in memory that the display server can read by itself. A chain whose frame sink offers
// this allocator gets its converted frames written into anonymous shared memory (one file
// descriptor a frame buffer), so the viewer can hand the server a frame's place instead of
// copying its pixels into the window's own picture first.
//
// The registry is process-wide: any thread may allocate and free, and the window's thread asks
// where a frame's pixels lie.
namespace SharedFrameMemory {

// The allocator, made once; null where anonymous shared memory is not available.
GstAllocator* Allocator();

// Frames go to shared memory only once someone can use them there (a display server that
// reads it); until then chains allocate as they always did.
void Enable();
bool Enabled();

// Offers the allocator in the raw video allocation queries that reach a frame sink (a probe
// on the sink's input), while shared memory is enabled and the returned probe is kept; an
// empty probe where there is nothing to offer.
GstPadProbe OfferOnSinkPad(GstPad* sinkPad);

struct Piece {
    uint64_t id = 0;    // never reused within the process
    int fd = -1;        // owned by the memory; valid while the memory lives
    size_t offset = 0;  // of the pixels from the start of the file
    size_t size = 0;    // of the file
};

// The shared memory holding [pixels, pixels + bytes), if it is ours.
bool Find(const void* pixels, size_t bytes, Piece* piece);

// The ids of memories freed since the last call.
std::vector<uint64_t> TakeFreed();

}  // namespace SharedFrameMemory
