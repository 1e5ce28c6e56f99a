#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "card/removable_drive.h"
#include "import_window/camera_cards.h"

class QSocketNotifier;

// Tells when a removable card with the camera's folders is mounted while the viewer runs.
// The kernel marks /proc/self/mountinfo with POLLPRI when the mount table changes (a file
// watcher sees nothing there), so the table is watched by a socket notifier on it and read
// again on each mark; a table that is a plain file (tests stand one in) is looked at once a
// second instead. Cards mounted before Start are not reported.
class CCardWatcher : public QObject {
    Q_OBJECT
public:
    using CardAppeared = std::function<void(const CameraCard& card)>;

    explicit CCardWatcher(QObject* parent = nullptr);
    ~CCardWatcher() override;

    void Start(const DeviceRoots& roots, CardAppeared appeared);
    void Stop();
    bool Watching() const { return watching_; }
    // Whether the kernel's marks are followed (else a stand-in table is polled), and how
    // many changes of the table were seen.
    bool FollowsKernelMarks() const { return notifier_ != nullptr; }
    int ChangesSeen() const { return changesSeen_; }

    // Reads the table now and reports what was mounted since the last reading.
    void CheckNow();

private:
    std::string ReadTable();

    DeviceRoots roots_;
    CardAppeared appeared_;
    std::string table_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer poll_;
    bool watching_ = false;
    int changesSeen_ = 0;
};
