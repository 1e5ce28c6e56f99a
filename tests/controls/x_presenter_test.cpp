// The viewer's frames put by the X server from shared memory, on a real X server: a private
// Xvfb started for this process (the tests skip, with the reason, where none can start).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <QPainter>
#include <QTest>
#include <QWindow>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "controls/vrk_viewer.h"
#include "controls/x_display_reach.h"
#include "controls/x_shm_presenter.h"
#include "controls/xcb_holders.h"

namespace {

// The display names of servers on this machine, reached through a local socket, and of those
// that are not (a network, a forwarded display) or cannot be read.
TEST(XDisplayReachTest, OnlyLocalSocketDisplaysAreOnThisMachine) {
    const struct {
        const char* name;
        bool local;
    } cases[] = {
        {":0", true},
        {":12.1", true},
        {"unix:0", true},
        {"unix/:0", true},
        {"unix/unix:3.0", true},
        {"/tmp/.X11-unix/X0", true},
        {"/private/tmp/com.example.launchd.abc/org.example:0", true},
        {"localhost:10.0", false},  // a secure shell's forwarded display
        {"127.0.0.1:0", false},
        {"cardroom:0", false},
        {"tcp/cardroom:0", false},
        {"inet6/[::1]:0", false},
        {"[::1]:0", false},
        {"cardroom::0", false},  // DECnet
        {"unix/cardroom:0", false},
        {"", false},
        {":", false},
        {"0", false},
        {":x", false},
        {":0.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayIsOnThisMachine(c.name), c.local) << '"' << c.name << '"';
    }
}

xcb_connection_t* Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The pixel at (x, y) of a window as the server has it, 0xRRGGBB.
uint32_t ScreenPixel(const QWidget* window, int x, int y) {
    xcb_connection_t* connection = Connection();
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<uint32_t>(window->winId()),
                      static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, ~0u),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < 4) {
        return 0xdeadbe;
    }
    uint32_t pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(image.get()), 4);
    return pixel & 0xffffffu;
}

// A frame in shared memory, as the frame path makes them: the image lies in the memory.
class SharedFrame {
public:
    SharedFrame(QSize size, QRgb colour) {
        static uint64_t nextId = 1;
        bytes_ = static_cast<size_t>(size.width()) * 4 * size.height();
        fd_ = memfd_create("x-presenter-test", MFD_CLOEXEC);
        if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(bytes_)) != 0) {
            return;
        }
        pixels_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (pixels_ == MAP_FAILED) {
            pixels_ = nullptr;
            return;
        }
        image_ = QImage(static_cast<uchar*>(pixels_), size.width(), size.height(), size.width() * 4,
                        QImage::Format_RGB32);
        image_.fill(colour);
        place_ = SharedFramePlace{nextId++, fd_, 0};
    }
    ~SharedFrame() {
        image_ = QImage();
        if (pixels_ != nullptr) {
            munmap(pixels_, bytes_);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SharedFrame(const SharedFrame&) = delete;
    SharedFrame& operator=(const SharedFrame&) = delete;

    const QImage& Image() const { return image_; }
    const SharedFramePlace& Place() const { return place_; }

private:
    int fd_ = -1;
    size_t bytes_ = 0;
    void* pixels_ = nullptr;
    QImage image_;
    SharedFramePlace place_;
};

// A skin's transparent control: a red left half, nothing painted on the right.
class HalfPainted : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
    }
};

void StopXvfb(pid_t server) {
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}

// Starts an Xvfb with these listening options; its display (":n") and process, or an empty
// display when none starts.
std::string StartXvfb(const char* listenOption, const char* transport, pid_t* server) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    *server = fork();
    if (*server == 0) {
        close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        // Gone with the test, however it ends; kept as it is when clients leave.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", listenOption,
               transport, "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    // The number comes as a line once the server listens; the pipe stays open until the whole
    // line is read, or the server, unable to finish it, stops.
    std::string number;
    char c = 0;
    while (*server > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(pipeFds[0]);
    std::string display = ":" + number;
    bool reachable = false;
    if (!number.empty()) {
        xcb_connection_t* probe = xcb_connect(display.c_str(), nullptr);
        reachable = xcb_connection_has_error(probe) == 0;
        xcb_disconnect(probe);
    }
    if (!reachable) {
        StopXvfb(*server);
        *server = -1;
        return {};
    }
    return display;
}

constexpr const char* kReportPresenter = "TARK_X_TEST_REPORT_PRESENTER";

std::unique_ptr<QApplication> MakeApplication() {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("TARK_VIDEO_SHM");
    static int argc = 1;
    static char name[] = "controls_x_test";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// Run as a child on the display in DISPLAY: says whether there is a presenter and, if there is,
// whether it puts a frame and the connection survives; then ends the process.
[[noreturn]] void ReportPresenterAndExit() {
    std::unique_ptr<QApplication> app = MakeApplication();
    std::printf("connected\n");
    CXShmPresenter* presenter = CXShmPresenter::Instance();
    std::printf("presenter: %s\n", presenter != nullptr ? "made" : "none");
    if (presenter != nullptr) {
        QWidget window;
        window.resize(100, 100);
        auto* viewer = new QWidget(&window);
        viewer->setGeometry(0, 0, 80, 80);
        window.show();
        const bool exposed = QTest::qWaitForWindowExposed(&window);
        std::printf("exposed: %d\n", exposed ? 1 : 0);
        SharedFrame frame(viewer->size() * viewer->devicePixelRatioF(), qRgb(0, 0, 255));
        const bool put =
            presenter->Put(viewer, frame.Image(), frame.Place(), QRegion(viewer->rect()));
        std::printf("put: %d, connection error: %d\n", put ? 1 : 0,
                    xcb_connection_has_error(Connection()));
    }
    std::fflush(stdout);
    _exit(0);
}

// A private Xvfb and the application on it, for every test of this process.
class XServerEnvironment : public ::testing::Environment {
public:
    static std::string& Unavailable() {
        static std::string reason = "the X server was not started";
        return reason;
    }

    void SetUp() override {
        if (std::getenv(kReportPresenter) != nullptr) {
            ReportPresenterAndExit();
        }
        const std::string display = StartXvfb("-nolisten", "tcp", &server_);
        if (display.empty()) {
            Unavailable() = "Xvfb could not start";
            return;
        }
        setenv("DISPLAY", display.c_str(), 1);
        app_ = MakeApplication();
        Unavailable().clear();
    }

    void TearDown() override {
        app_.reset();
        StopXvfb(server_);
    }

private:
    pid_t server_ = -1;
    std::unique_ptr<QApplication> app_;
};

::testing::Environment* const kXServer =
    ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

constexpr uint32_t kBlue = 0x0000ff;
constexpr uint32_t kRed = 0xff0000;

class XPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XServerEnvironment::Unavailable().empty()) {
            GTEST_SKIP() << "no X server: " << XServerEnvironment::Unavailable();
        }
        presenter_ = CXShmPresenter::Instance();
        if (presenter_ == nullptr) {
            GTEST_SKIP() << "the X server reads no shared memory handed over as descriptors";
        }
    }

    // Shows `window` and waits until everything it had to paint has reached the server.
    static bool ShowAndSettle(QWidget& window) {
        window.move(0, 0);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            return false;
        }
        QTest::qWait(50);
        QCoreApplication::processEvents();
        SyncWithServer();
        return true;
    }

    static void SyncWithServer() {
        xcb_connection_t* connection = Connection();
        XcbReply<xcb_get_input_focus_reply_t> answer(
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    CXShmPresenter* presenter_ = nullptr;
};

// A frame is put only when it was made at the viewer's size in device pixels; any other size
// is left to Qt, which stretches it.
TEST_F(XPresenterTest, PutsOnlyFramesOfTheViewersSize) {
    QWidget window;
    window.resize(200, 150);
    auto* viewer = new QWidget(&window);
    viewer->setGeometry(10, 10, 160, 120);
    ASSERT_TRUE(ShowAndSettle(window));

    const QRegion shown(viewer->rect());
    SharedFrame exact(viewer->size() * viewer->devicePixelRatioF(), qRgb(0, 0, 255));
    EXPECT_TRUE(presenter_->Put(viewer, exact.Image(), exact.Place(), shown));
    EXPECT_EQ(ScreenPixel(&window, 20, 20), kBlue);

    for (const QSize size : {QSize(161, 120), QSize(160, 119), QSize(320, 240), QSize(80, 60)}) {
        SharedFrame other(size, qRgb(255, 0, 0));
        EXPECT_FALSE(presenter_->Put(viewer, other.Image(), other.Place(), shown))
            << size.width() << "x" << size.height();
    }
    EXPECT_EQ(ScreenPixel(&window, 20, 20), kBlue);
    presenter_->Release(viewer);
}

// A window composed through OpenGL draws its whole surface at each swap, over anything put
// under it: its viewers get nothing put.
TEST_F(XPresenterTest, PutsNothingIntoAWindowComposedThroughOpenGl) {
    QWidget window;
    window.resize(200, 150);
    auto* viewer = new QWidget(&window);
    viewer->setGeometry(10, 10, 160, 120);
    auto* gl = new QOpenGLWidget(&window);
    gl->setGeometry(180, 0, 20, 20);
    ASSERT_TRUE(ShowAndSettle(window));
    ASSERT_NE(window.windowHandle(), nullptr);
    if (window.windowHandle()->surfaceType() == QSurface::RasterSurface) {
        GTEST_SKIP() << "this server's window with OpenGL in it is drawn as a raster surface";
    }
    SharedFrame exact(viewer->size() * viewer->devicePixelRatioF(), qRgb(0, 0, 255));
    EXPECT_FALSE(presenter_->Put(viewer, exact.Image(), exact.Place(), QRegion(viewer->rect())));
    presenter_->Release(viewer);
}

// Where a skin's transparent control lies over the viewer the frame is painted by Qt, the
// control on top; it is never put over the control, not even for a moment.
TEST_F(XPresenterTest, FramesAreNotPutUnderTransparentControlsOverTheViewer) {
    QWidget window;
    window.resize(320, 240);
    auto* viewer = new CVrkViewer(&window);
    viewer->setGeometry(0, 0, 320, 240);
    auto* control = new HalfPainted(&window);  // made after the viewer: over it
    control->setGeometry(100, 100, 80, 40);
    ASSERT_TRUE(ShowAndSettle(window));
    ASSERT_EQ(ScreenPixel(&window, 110, 110), kRed);

    SharedFrame frame(viewer->size() * viewer->devicePixelRatioF(), qRgb(0, 0, 255));
    viewer->SetFrame(frame.Image(), frame.Place());
    // Put at once, without Qt painting: elsewhere the frame is on the screen, over the
    // control's painted half nothing changed.
    ASSERT_EQ(viewer->FramesShown(), 1);
    EXPECT_EQ(ScreenPixel(&window, 20, 20), kBlue);
    EXPECT_EQ(ScreenPixel(&window, 110, 110), kRed);

    // Qt then paints the frame under the control and the control over it.
    QTest::qWait(20);
    QCoreApplication::processEvents();
    SyncWithServer();
    EXPECT_EQ(ScreenPixel(&window, 110, 110), kRed);
    EXPECT_EQ(ScreenPixel(&window, 170, 130), kBlue);  // the control's transparent half
    EXPECT_EQ(ScreenPixel(&window, 20, 20), kBlue);
}

// The frames a viewer's window was sent stay held while the server may read them, and go when
// that window's native window goes: its id may then be given to another window.
TEST_F(XPresenterTest, WhatWasKeptForAWindowGoesWithItsNativeWindow) {
    QWidget window;
    window.resize(200, 150);
    auto* viewer = new CVrkViewer(&window);
    viewer->setGeometry(0, 0, 160, 120);
    ASSERT_TRUE(ShowAndSettle(window));

    SharedFrame frame(viewer->size() * viewer->devicePixelRatioF(), qRgb(0, 0, 255));
    viewer->SetFrame(frame.Image(), frame.Place());
    ASSERT_EQ(viewer->FramesShown(), 1);
    viewer->ClearFrame();
    EXPECT_FALSE(frame.Image().isDetached());  // the presenter holds it

    window.windowHandle()->destroy();
    EXPECT_TRUE(frame.Image().isDetached());
}

// A server reached over the network cannot be handed our memory (nor, over its socket, a
// descriptor at all): there is no presenter, and frames are painted as before.
TEST(XPresenterRemoteTest, NoPresenterOnADisplayReachedOverTheNetwork) {
    if (!XServerEnvironment::Unavailable().empty()) {
        GTEST_SKIP() << "no X server: " << XServerEnvironment::Unavailable();
    }
    pid_t server = -1;
    const std::string display = StartXvfb("-listen", "tcp", &server);
    if (display.empty()) {
        GTEST_SKIP() << "no Xvfb listening on the network could start";
    }
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The same server, reached through its network socket on this machine, as a forwarded
    // display is.
    const std::string command = std::string("DISPLAY=127.0.0.1") + display + " " +
                                kReportPresenter + "=1 '" + self + "' 2>/dev/null";
    std::string output;
    if (FILE* child = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, child) != nullptr) {
            output += line;
        }
        pclose(child);
    }
    StopXvfb(server);
    if (output.find("connected") == std::string::npos) {
        GTEST_SKIP() << "the server's network socket takes no connection here";
    }
    EXPECT_NE(output.find("presenter: none"), std::string::npos) << output;
}

}  // namespace
