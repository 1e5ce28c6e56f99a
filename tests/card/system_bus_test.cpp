/*
 * Checks two callers of the system bus, the lock held against sleep during a format and the
 * unmount through the disk service, without touching the machine's own services. A global
 * environment starts a dbus-daemon, puts its address in DBUS_SYSTEM_BUS_ADDRESS and only then sets
 * up the application. Each test registers a fake service on that bus under the real service's
 * name, runs the code under test and then looks at what the fake recorded. The static address_
 * links the two halves: both tests skip while it is empty.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "card/card_unmount.h"
#include "card/format_dlg.h"
#include "card/removable_drive.h"
#include "card/sleep_inhibitor.h"
#include "common/widget_test_support.h"
#include "controls/text_progress_ctrl.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"

extern char** environ;

namespace {

// A private message bus standing in for the system bus, started before the first use of the
// system bus in this process, and stopped at the end.
class PrivateBusEnvironment : public QApplicationEnvironment {
public:
    void SetUp() override {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicate made as descriptor 1 loses close-on-exec, so the daemon keeps just that
        // copy of the pipe; the O_CLOEXEC originals close when it starts.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char arg0[] = "dbus-daemon";
        char arg1[] = "--session";
        // Without forking, the spawned process stays the daemon itself, so daemon_ is the right
        // process to stop in TearDown.
        char arg2[] = "--nofork";
        char arg3[] = "--nopidfile";
        char arg4[] = "--print-address=1";
        char* argv[] = {arg0, arg1, arg2, arg3, arg4, nullptr};
        const int spawned = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // Unless this process gives up its write end, a daemon that dies early would never cause
        // end-of-file and the read loop below would hang.
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            QApplicationEnvironment::SetUp();
            return;  // no message bus daemon here: the test skips
        }
        std::string address;
        char c = 0;
        // The daemon prints its address and a newline once it listens, so this loop also waits for
        // the bus to be reachable. End-of-file ends it too.
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            address.push_back(c);
        }
        close(out[0]);
        address_ = address;
        // Has to precede the application and any use of the system bus, since the variable is read
        // when the connection is made and that connection is then kept.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        QApplicationEnvironment::SetUp();
    }
    void TearDown() override {
        // The application goes first, while the bus it may be connected to is still running.
        QApplicationEnvironment::TearDown();
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            // Reaps the child so that no zombie process is left.
            waitpid(daemon_, nullptr, 0);
        }
    }
    static std::string address_;

private:
    pid_t daemon_ = 0;
};
std::string PrivateBusEnvironment::address_;

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);

// The login manager's Inhibit call: hands out the write end of a pipe, whose read end sees
// end-of-file once every copy of the lock is closed.
class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogin() override {
        if (readEnd_ >= 0) {
            close(readEnd_);
        }
    }
    QString what;
    QString mode;
    int calls = 0;

    // True while some process still holds the lock handed out.
    bool Held() const {
        if (readEnd_ < 0) {
            return false;
        }
        char byte = 0;
        // Nothing is ever written to the pipe, so the non-blocking read has two usual outcomes: it
        // fails with EAGAIN while a write end is open, or returns 0 once the last one is closed.
        return read(readEnd_, &byte, 1) < 0 && errno == EAGAIN;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what_, const QString& who, const QString& why,
                                    const QString& mode_) {
        ++calls;
        what = what_;
        mode = mode_;
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            return QDBusUnixFileDescriptor();
        }
        readEnd_ = ends[0];
        QDBusUnixFileDescriptor lock(ends[1]);  // keeps its own copy
        // If this original stayed open, the test process would itself keep the lock alive and
        // Held() would not turn false.
        close(ends[1]);
        return lock;
    }

private:
    int readEnd_ = -1;
};

TEST(SleepInhibitor, HeldWhileTheFormatRunsAndReleasedAfter) {
    if (PrivateBusEnvironment::address_.empty()) {
        GTEST_SKIP() << "dbus-daemon is not available to stand in for the system bus";
    }
    QDBusConnection service = QDBusConnection::connectToBus(
        QString::fromStdString(PrivateBusEnvironment::address_), QStringLiteral("fake-login"));
    ASSERT_TRUE(service.isConnected());
    FakeLogin login;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &login,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

    std::string pattern = (std::filesystem::temp_directory_path() / "tark-inhibit-XXXXXX").string();
    // Replaces the XXXXXX in place, so from here on pattern is the name of the created folder.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string image = pattern + "/card.img";
    std::ofstream(image, std::ios::binary).close();
    // Grows the empty file to 128 MiB (134217728 bytes) that read as zeros.
    std::filesystem::resize_file(image, 128ull << 20);

    // The block below ends the dialog's life before the lock is checked for release.
    bool heldDuringFormat = false;
    {
        CFormatDlg dialog;
        dialog.SetTarget(image);
        struct Watch : QObject {
            std::function<void()> onProgress;
            bool eventFilter(QObject*, QEvent* event) override {
                CWindowMessage* message = CWindowMessage::From(event);
                if (message != nullptr && message->message == PBM_SETPOS && onProgress) {
                    onProgress();
                }
                // Returning false lets the progress control still receive the message.
                return false;
            }
        } watch;
        // One sighting is enough: once true, the flag stays true and later progress messages no
        // longer ask.
        watch.onProgress = [&] { heldDuringFormat = heldDuringFormat || login.Held(); };
        dialog.Progress()->installEventFilter(&watch);
        // Ends a stuck format with a result other than IDOK, so the test fails instead of hanging.
        // With the dialog as context, the timer cannot fire after it is gone.
        QTimer::singleShot(30000, &dialog, [&dialog] { dialog.done(-1); });
        EXPECT_EQ(dialog.exec(), IDOK);
    }
    EXPECT_EQ(login.calls, 1);
    EXPECT_EQ(login.what, QStringLiteral("sleep:shutdown"));
    EXPECT_EQ(login.mode, QStringLiteral("block"));
    EXPECT_TRUE(heldDuringFormat);
    EXPECT_FALSE(login.Held());
    std::filesystem::remove_all(pattern);
}

// The disk service's file system interface for one partition, answering on its own thread as
// the real service answers from its own process.
class FakeFilesystem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Filesystem")
public:
    // Guards unmounted, which the slot fills on the service thread and the test reads on its own.
    std::mutex mutex;
    std::vector<QString> unmounted;

public slots:
    // Qt fills in the trailing QDBusMessage itself; it is not an argument of the D-Bus call. Its
    // path tells which partition's object was addressed.
    void Unmount(const QVariantMap&, const QDBusMessage& message) {
        std::lock_guard<std::mutex> lock(mutex);
        unmounted.push_back(message.path());
    }
};

TEST(CardUnmount, FallsBackToTheDiskServiceForTheRightPartition) {
    if (PrivateBusEnvironment::address_.empty()) {
        GTEST_SKIP() << "dbus-daemon is not available to stand in for the system bus";
    }
    QThread serviceThread;
    serviceThread.start();
    FakeFilesystem filesystem;
    filesystem.moveToThread(&serviceThread);
    bool registered = false;
    // Runs on the service thread because filesystem now lives there. The blocking call keeps the
    // captured locals valid and has registered set before it is read.
    QMetaObject::invokeMethod(
        &filesystem,
        [&] {
            QDBusConnection service = QDBusConnection::connectToBus(
                QString::fromStdString(PrivateBusEnvironment::address_),
                QStringLiteral("fake-udisks"));
            registered = service.registerObject(
                             QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdb1"),
                             &filesystem, QDBusConnection::ExportAllSlots) &&
                         service.registerService(QStringLiteral("org.freedesktop.UDisks2"));
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(registered);

    // Nothing is mounted at these points, so the direct unmount fails and the service is asked.
    EXPECT_TRUE(UnmountCardFileSystem({"sdb1", "/media/tark-test-not-mounted", "vfat"}));
    // No object is registered at sdb2's path, so the fallback has nobody to answer it.
    EXPECT_FALSE(UnmountCardFileSystem({"sdb2", "/media/tark-test-not-mounted", "vfat"}));
    // A device name with a path in it must not end up at sdb1's object; the list checked at the
    // end would then hold a second entry.
    EXPECT_FALSE(UnmountCardFileSystem({"../sdb1", "/media/tark-test-not-mounted", "vfat"}));

    QMetaObject::invokeMethod(
        &filesystem,
        [&] {
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-udisks"));
            // An object can only be pushed away from the thread it lives in, so this has to happen
            // here and before the thread stops.
            filesystem.moveToThread(QCoreApplication::instance()->thread());
        },
        Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    std::lock_guard<std::mutex> lock(filesystem.mutex);
    EXPECT_EQ(filesystem.unmounted,
              std::vector<QString>{QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdb1")});
}

}  // namespace

#include "system_bus_test.moc"
