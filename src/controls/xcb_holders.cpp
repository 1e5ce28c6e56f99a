/*
 * Creates graphics contexts and attaches shared-memory segments on the X server, and gives them
 * back when their holder is reset, overwritten or destroyed. A holder pairs a borrowed connection
 * with a server id, where id 0 means empty, and a move empties its source so that one holder gives
 * each id back. The connection must still be open when a filled holder goes.
 */
#include "controls/xcb_holders.h"

#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <utility>

XcbGc::XcbGc(xcb_connection_t* connection, uint32_t drawable) {
    if (connection == nullptr || drawable == 0) {
        return;
    }
    connection_ = connection;
    id_ = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, id_, drawable, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

XcbGc::XcbGc(XcbGc&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), id_(std::exchange(other.id_, 0)) {}

XcbGc& XcbGc::operator=(XcbGc&& other) noexcept {
    if (this != &other) {
        // What this holder had is given back first; once the id is overwritten it could no longer
        // be freed.
        Reset();
        connection_ = std::exchange(other.connection_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void XcbGc::Reset() {
    if (connection_ != nullptr && id_ != 0) {
        xcb_free_gc(connection_, id_);
    }
    connection_ = nullptr;
    id_ = 0;
}

XcbShmSegment XcbShmSegment::AttachFd(xcb_connection_t* connection, int fd) {
    XcbShmSegment segment;
    if (connection == nullptr || fd < 0) {
        return segment;
    }
    const int copy = dup(fd);  // the request takes the copy and closes it
    if (copy < 0) {
        return segment;
    }
    const xcb_shm_seg_t id = xcb_generate_id(connection);
    // The checked request is answered with an error or with null, so null here means the server
    // attached the segment. On an error the id is dropped and the holder stays empty, so nothing
    // is detached later.
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, id, copy, 1)));
    if (!error) {
        segment.connection_ = connection;
        segment.id_ = id;
    }
    return segment;
}

XcbShmSegment::XcbShmSegment(XcbShmSegment&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), id_(std::exchange(other.id_, 0)) {}

XcbShmSegment& XcbShmSegment::operator=(XcbShmSegment&& other) noexcept {
    if (this != &other) {
        Reset();
        connection_ = std::exchange(other.connection_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void XcbShmSegment::Reset() {
    if (connection_ != nullptr && id_ != 0) {
        xcb_shm_detach(connection_, id_);
    }
    connection_ = nullptr;
    id_ = 0;
}
