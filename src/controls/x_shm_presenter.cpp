#include "controls/x_shm_presenter.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "controls/x_display_reach.h"

namespace {

std::atomic<bool> presenterReady{false};

// Frames the server may still be reading after their put was sent: the frame buffers they lie
// in go back to their pool only after this many newer frames went out.
constexpr size_t kFramesHeld = 3;

// The server takes 32-bit pixels of depth 24 in the byte order the frames have (BGRx in
// memory, as on a little-endian machine).
bool ServerTakesOurPixels(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup == nullptr || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return false;
    }
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem != 0;
         xcb_format_next(&formats)) {
        if (formats.data->depth == 24) {
            return formats.data->bits_per_pixel == 32;
        }
    }
    return false;
}

bool ServerShmTakesDescriptors(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || !extension->present) {
        return false;
    }
    XcbReply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    return version && (version->major_version > 1 ||
                       (version->major_version == 1 && version->minor_version >= 2));
}

// A true-colour visual whose red, green and blue sit where BGRx puts them.
bool VisualTakesOurPixels(xcb_connection_t* connection, xcb_visualid_t visual) {
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem != 0;
         xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem != 0;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == visual) {
                    return depths.data->depth == 24 &&
                           visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                           visuals.data->red_mask == 0xff0000u &&
                           visuals.data->green_mask == 0x00ff00u &&
                           visuals.data->blue_mask == 0x0000ffu;
                }
            }
        }
    }
    return false;
}

bool WindowTakesOurPixels(xcb_connection_t* connection, xcb_window_t window) {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes && VisualTakesOurPixels(connection, attributes->visual);
}

}  // namespace

CXShmPresenter* CXShmPresenter::Instance() {
    static CXShmPresenter* presenter = []() -> CXShmPresenter* {
        if (const char* wanted = std::getenv("TARK_VIDEO_SHM");
            wanted && std::strcmp(wanted, "0") == 0) {
            return nullptr;
        }
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        auto* x11 =
            app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        // The display Qt connected to (it takes DISPLAY): a server elsewhere cannot read our
        // memory, and over a network socket no descriptor can even be sent.
        const QByteArray display = qgetenv("DISPLAY");
        if (connection == nullptr || xcb_connection_has_error(connection) ||
            !DisplayIsOnThisMachine(std::string_view(display.constData(), display.size())) ||
            !ServerTakesOurPixels(connection) || !ServerShmTakesDescriptors(connection)) {
            return nullptr;
        }
        presenterReady = true;
        return new CXShmPresenter(connection);  // lives with the application's connection
    }();
    return presenter;
}

bool CXShmPresenter::Ready() {
    return presenterReady;
}

CXShmPresenter::CXShmPresenter(xcb_connection_t* connection) : connection_(connection) {}

uint32_t CXShmPresenter::SegmentFor(const SharedFramePlace& place) {
    if (auto it = segments_.find(place.id); it != segments_.end()) {
        return it->second.Id();
    }
    // Asked once for each frame buffer: a server that cannot reach this machine's memory (a
    // display forwarded from elsewhere) refuses, and then frames are painted as before.
    XcbShmSegment segment = XcbShmSegment::AttachFd(connection_, place.fd);
    if (!segment) {
        broken_ = true;
        return 0;
    }
    const uint32_t id = segment.Id();
    segments_.emplace(place.id, std::move(segment));
    return id;
}

bool CXShmPresenter::Put(QWidget* viewer, const QImage& frame, const SharedFramePlace& place,
                         const QRegion& shown) {
    if (broken_ || viewer == nullptr || !place.IsShared() || frame.isNull() ||
        frame.format() != QImage::Format_RGB32 || frame.bytesPerLine() % 4 != 0) {
        return false;
    }
    QWidget* top = viewer->window();
    // Drawn straight into the top-level window: a viewer inside a native window of its own
    // would be covered by it.
    if (top == viewer || viewer->internalWinId() != 0 || viewer->nativeParentWidget() != top) {
        return false;
    }
    QWindow* handle = top->windowHandle();
    // A window composed through OpenGL draws its whole surface at each swap: what is put under
    // it would be drawn over.
    if (handle == nullptr || !handle->isExposed() ||
        handle->surfaceType() != QSurface::RasterSurface) {
        return false;
    }
    const qreal ratio = viewer->devicePixelRatioF();
    if (frame.size() != (QSizeF(viewer->size()) * ratio).toSize()) {
        return false;
    }
    const auto window = static_cast<uint32_t>(top->winId());
    ViewerState& state = viewers_[viewer];
    if (state.window != window) {
        // Another window (the top-level was made again, or the viewer moved): checked afresh,
        // whatever its id was before. Frames put into the old one are still held.
        std::deque<QImage> held = std::move(state.held);
        state = ViewerState{};
        state.held = std::move(held);
        state.window = window;
        state.windowUsable = WindowTakesOurPixels(connection_, window);
    }
    if (!state.windowUsable) {
        return false;
    }
    const uint32_t segment = SegmentFor(place);
    if (segment == 0) {
        return false;
    }
    xcb_connection_t* connection = connection_;
    if (!state.gc) {
        state.gc = XcbGc(connection, window);
        state.clip = QRegion();
    }

    // In the window's device pixels.
    const QPoint origin = viewer->mapTo(top, QPoint(0, 0));
    QRegion clip;
    for (const QRect& part : shown) {
        const QRect inWindow = part.translated(origin);
        clip += QRect((QPointF(inWindow.topLeft()) * ratio).toPoint(),
                      (QSizeF(inWindow.size()) * ratio).toSize());
    }
    if (clip.isEmpty()) {
        return true;  // nothing of it is on the screen
    }
    if (clip != state.clip) {
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& r : clip) {
            rectangles.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                  static_cast<uint16_t>(r.width()),
                                  static_cast<uint16_t>(r.height())});
        }
        xcb_set_clip_rectangles(connection, XCB_CLIP_ORDERING_UNSORTED, state.gc.Id(), 0, 0,
                                static_cast<uint32_t>(rectangles.size()), rectangles.data());
        state.clip = clip;
    }
    const QPoint at = (QPointF(origin) * ratio).toPoint();
    xcb_shm_put_image(connection, window, state.gc.Id(),
                      static_cast<uint16_t>(frame.bytesPerLine() / 4),
                      static_cast<uint16_t>(frame.height()), 0, 0,
                      static_cast<uint16_t>(frame.width()), static_cast<uint16_t>(frame.height()),
                      static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 24,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, static_cast<uint32_t>(place.offset));
    xcb_flush(connection);
    state.held.push_back(frame);
    while (state.held.size() > kFramesHeld) {
        state.held.pop_front();
    }
    return true;
}

void CXShmPresenter::Release(QWidget* viewer) {
    auto it = viewers_.find(viewer);
    if (it == viewers_.end()) {
        return;
    }
    const bool hadGc = static_cast<bool>(it->second.gc);
    viewers_.erase(it);
    if (hadGc) {
        xcb_flush(connection_);
    }
}

void CXShmPresenter::Forget(const std::vector<uint64_t>& ids) {
    bool sent = false;
    for (uint64_t id : ids) {
        // The server handles requests in order: every put from a segment is done before it is
        // detached.
        sent = segments_.erase(id) != 0 || sent;
    }
    if (sent) {
        xcb_flush(connection_);
    }
}
