#pragma once

#include <QString>

// Keeps the system from suspending or shutting down while the object lives: a "block"
// inhibitor lock of the login manager, taken over the system bus. Without a system bus or a
// login manager it does nothing and IsHeld() is false.
class CSleepInhibitor {
public:
    explicit CSleepInhibitor(const QString& why);
    ~CSleepInhibitor();
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    bool IsHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;  // the lock lasts as long as this descriptor is open
};
