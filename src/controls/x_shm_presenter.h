#pragma once

#include <QImage>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include "controls/xcb_holders.h"

class QWidget;

// Where a frame's pixels lie in shared memory: the memory's process-wide id, its descriptor,
// and the pixels' offset in it. An empty place (no descriptor) is ordinary memory.
struct SharedFramePlace {
    uint64_t id = 0;
    int fd = -1;
    size_t offset = 0;

    bool IsShared() const { return fd >= 0; }
};

// Puts frames that lie in shared memory straight onto the screen through the X server's
// shared-memory extension: the server reads the pixels where the decoder's converter wrote
// them, so the window's thread neither copies them into the window's own picture nor waits for
// the server to take that picture. Only where the window is drawn by the CPU on an X server on
// this machine with a 24-bit visual; everywhere else there is no presenter and frames are
// painted as before.
class CXShmPresenter {
public:
    // The application's presenter; null off X, on a server without shared memory that takes
    // descriptors, or when TARK_VIDEO_SHM=0. Made on the window's thread.
    static CXShmPresenter* Instance();
    // Whether a presenter has been made: graphs built on any thread ask before they put their
    // frames into shared memory.
    static bool Ready();

    CXShmPresenter(const CXShmPresenter&) = delete;
    CXShmPresenter& operator=(const CXShmPresenter&) = delete;

    // Puts the frame, made at the viewer's size in device pixels, over `shown` (the part of
    // the viewer to draw, in its own coordinates); false when it cannot (the caller then paints
    // it as usual).
    bool Put(QWidget* viewer, const QImage& frame, const SharedFramePlace& place,
             const QRegion& shown);
    // The viewer is going, or the window it was put into: what was kept for it goes too, the
    // window's id with it (the server may give the id to another window).
    void Release(QWidget* viewer);
    // Shared memories that no longer exist: the server lets go of them.
    void Forget(const std::vector<uint64_t>& ids);

private:
    explicit CXShmPresenter(xcb_connection_t* connection);

    struct ViewerState {
        uint32_t window = 0;  // the top-level window it is put into, as last seen
        bool windowUsable = false;
        XcbGc gc;                 // made for `window`
        QRegion clip;             // in the window's device pixels, as set on the gc
        std::deque<QImage> held;  // frames the server may still be reading
    };

    uint32_t SegmentFor(const SharedFramePlace& place);

    xcb_connection_t* connection_;  // the application's
    bool broken_ = false;
    std::map<const QWidget*, ViewerState> viewers_;
    std::unordered_map<uint64_t, XcbShmSegment> segments_;  // memory id -> server segment
};
