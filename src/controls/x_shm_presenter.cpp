#include "controls/x_shm_presenter.h"

#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::atomic<bool> presenterReady{false};

// Frames the server may still be reading after their put was sent: the frame buffers they lie
// in go back to their pool only after this many newer frames went out.
constexpr size_t kFramesHeld = 3;

xcb_connection_t* AsConnection(void* connection) {
    return static_cast<xcb_connection_t*>(connection);
}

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
    std::unique_ptr<xcb_shm_query_version_reply_t, decltype(&std::free)> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr),
        &std::free);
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
        if (connection == nullptr || xcb_connection_has_error(connection) ||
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

CXShmPresenter::CXShmPresenter(void* connection) : connection_(connection) {}

bool CXShmPresenter::WindowUsable(uint32_t window) {
    WindowState& state = windows_[window];
    if (state.checked) {
        return state.usable;
    }
    state.checked = true;
    xcb_connection_t* connection = AsConnection(connection_);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                        nullptr),
        &std::free);
    state.usable = attributes && VisualTakesOurPixels(connection, attributes->visual);
    return state.usable;
}

uint32_t CXShmPresenter::SegmentFor(const SharedFramePlace& place) {
    if (auto it = segments_.find(place.id); it != segments_.end()) {
        return it->second;
    }
    xcb_connection_t* connection = AsConnection(connection_);
    const int descriptor = dup(place.fd);  // the request takes the copy and closes it
    if (descriptor < 0) {
        return 0;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    // Asked once for each frame buffer: a server that cannot reach this machine's memory (a
    // display forwarded from elsewhere) refuses, and then frames are painted as before.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection,
                          xcb_shm_attach_fd_checked(connection, segment, descriptor, 1)),
        &std::free);
    if (error) {
        broken_ = true;
        return 0;
    }
    segments_[place.id] = segment;
    return segment;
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
    if (!WindowUsable(window)) {
        return false;
    }
    const uint32_t segment = SegmentFor(place);
    if (segment == 0) {
        return false;
    }
    xcb_connection_t* connection = AsConnection(connection_);
    ViewerState& state = viewers_[viewer];
    if (state.gc == 0 || state.drawable != window) {
        if (state.gc != 0) {
            xcb_free_gc(connection, state.gc);
        }
        state.gc = xcb_generate_id(connection);
        const uint32_t noExposures = 0;
        xcb_create_gc(connection, state.gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        state.drawable = window;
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
        xcb_set_clip_rectangles(connection, XCB_CLIP_ORDERING_UNSORTED, state.gc, 0, 0,
                                static_cast<uint32_t>(rectangles.size()), rectangles.data());
        state.clip = clip;
    }
    const QPoint at = (QPointF(origin) * ratio).toPoint();
    xcb_shm_put_image(connection, window, state.gc, static_cast<uint16_t>(frame.bytesPerLine() / 4),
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
    if (it->second.gc != 0) {
        xcb_free_gc(AsConnection(connection_), it->second.gc);
        xcb_flush(AsConnection(connection_));
    }
    viewers_.erase(it);
}

void CXShmPresenter::Forget(const std::vector<uint64_t>& ids) {
    bool sent = false;
    for (uint64_t id : ids) {
        auto it = segments_.find(id);
        if (it == segments_.end()) {
            continue;
        }
        // The server handles requests in order: every put from this segment is done first.
        xcb_shm_detach(AsConnection(connection_), it->second);
        segments_.erase(it);
        sent = true;
    }
    if (sent) {
        xcb_flush(AsConnection(connection_));
    }
}
