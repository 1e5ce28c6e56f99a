/*
 * Compares successive readings of the mount table and calls back for camera cards among the new
 * mounts. Start takes the first reading as the baseline, then CheckNow runs on the kernel's mark
 * or on the timer, stores the new table and looks the cards up.
 */
#include "import_window/card_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "card/sysfs_value.h"

namespace {

// Mount tables of hosts with many containers run to megabytes.
constexpr size_t kTableLimit = 64u << 20;
constexpr int kPollMs = 1000;

}  // namespace

CCardWatcher::CCardWatcher(QObject* parent) : QObject(parent) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &CCardWatcher::CheckNow);
}

CCardWatcher::~CCardWatcher() {
    Stop();
}

void CCardWatcher::Start(const DeviceRoots& roots, CardAppeared appeared) {
    Stop();
    roots_ = roots;
    appeared_ = std::move(appeared);
    // Only the kernel's own table marks its changes; a stand-in file is polled.
    if (roots_.mountInfo.rfind("/proc/", 0) == 0) {
        // If the open fails, fd_ stays -1 and the table is polled instead.
        fd_ = ::open(roots_.mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
    }
    // Read before the notifier exists, which sets the baseline and clears a mark already pending.
    table_ = ReadTable();
    if (fd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &CCardWatcher::CheckNow);
    } else {
        poll_.start();
    }
    watching_ = true;
}

void CCardWatcher::Stop() {
    poll_.stop();
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // number.
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    watching_ = false;
}

std::string CCardWatcher::ReadTable() {
    if (fd_ < 0) {
        return ReadSmallFile(roots_.mountInfo, kTableLimit).value_or(std::string());
    }
    // Reading the table through the watched descriptor, from its start, clears the mark.
    std::string text;
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        return text;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        // End of file, an error or passing the limit ends the reading, and the text gathered so
        // far is returned.
        if (got <= 0 || text.size() + static_cast<size_t>(got) > kTableLimit) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

void CCardWatcher::CheckNow() {
    if (!watching_) {
        return;
    }
    std::string now = ReadTable();
    if (now == table_) {
        return;
    }
    ++changesSeen_;
    const std::vector<std::string> added = AddedMountPoints(table_, now);
    // Stored before the callback, so a CheckNow made from inside it compares with the new table
    // and does not report the card twice.
    table_ = std::move(now);
    if (added.empty() || !appeared_) {
        return;
    }
    for (const CameraCard& card : FindCameraCards(roots_)) {
        for (const std::string& point : added) {
            if (card.mountPoint == point) {
                appeared_(card);
            }
        }
    }
}
