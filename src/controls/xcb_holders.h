#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

// Owning holders for what the viewer keeps on the X server through the application's
// connection, in the manner of the GStreamer holders: a graphics context is freed and a
// shared-memory segment detached when its holder goes. The requests go out with the
// connection's next flush; the server handles them after everything sent before.

struct xcb_connection_t;

// A reply (or error) the library allocated for us.
struct XcbFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// A graphics context for drawing into one window (and windows like it).
class XcbGc {
public:
    XcbGc() = default;
    // A context without graphics exposures, made for `drawable`.
    XcbGc(xcb_connection_t* connection, uint32_t drawable);
    ~XcbGc() { Reset(); }
    XcbGc(XcbGc&& other) noexcept;
    XcbGc& operator=(XcbGc&& other) noexcept;
    XcbGc(const XcbGc&) = delete;
    XcbGc& operator=(const XcbGc&) = delete;

    uint32_t Id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    void Reset();

private:
    xcb_connection_t* connection_ = nullptr;
    uint32_t id_ = 0;
};

// Shared memory the server has attached as a segment, read-only.
class XcbShmSegment {
public:
    XcbShmSegment() = default;
    // Hands the server a copy of `fd`; an empty holder when it refuses or the copy fails.
    // Waits for the server's answer.
    static XcbShmSegment AttachFd(xcb_connection_t* connection, int fd);
    ~XcbShmSegment() { Reset(); }
    XcbShmSegment(XcbShmSegment&& other) noexcept;
    XcbShmSegment& operator=(XcbShmSegment&& other) noexcept;
    XcbShmSegment(const XcbShmSegment&) = delete;
    XcbShmSegment& operator=(const XcbShmSegment&) = delete;

    uint32_t Id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    void Reset();

private:
    xcb_connection_t* connection_ = nullptr;
    uint32_t id_ = 0;
};
