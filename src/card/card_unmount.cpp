#include "card/card_unmount.h"

#include <sys/mount.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include "card/removable_drive.h"

namespace {

// Unmounting flushes what is cached for the card, which can take a while on a slow one.
constexpr int kUnmountTimeoutMs = 60000;

bool UnmountThroughUdisks(const std::string& partition) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return false;
    }
    // Kernel names of disks are letters and digits, which udisks keeps as they are in its
    // object paths; anything else is not one of ours.
    for (char c : partition) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.UDisks2"),
        QStringLiteral("/org/freedesktop/UDisks2/block_devices/") +
            QString::fromStdString(partition),
        QStringLiteral("org.freedesktop.UDisks2.Filesystem"), QStringLiteral("Unmount"));
    call << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kUnmountTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

bool UnmountCardFileSystem(const CardMount& mount) {
    if (::umount2(mount.mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0) {
        return true;
    }
    return UnmountThroughUdisks(mount.partition);
}
