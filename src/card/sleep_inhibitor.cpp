#include "card/sleep_inhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

namespace {

// A login manager that does not answer must not hold the format up for long.
constexpr int kCallTimeoutMs = 3000;

}  // namespace

CSleepInhibitor::CSleepInhibitor(const QString& why) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:shutdown") << QStringLiteral("TARK810 Viewer") << why
         << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return;
    }
    const auto lock = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (lock.isValid()) {
        // The reply's copy closes with the message; this one keeps the lock.
        fd_ = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    }
}

CSleepInhibitor::~CSleepInhibitor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}
