/*
 * Runs FcInit once on a thread of its own; one lock guards the shared thread and started flag, so
 * concurrent starts create a single thread.
 */
#include "start/font_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <thread>

namespace {

std::mutex& WarmUpLock() {
    static std::mutex lock;
    return lock;
}

std::thread& WarmUpThread() {
    static std::thread thread;
    return thread;
}

bool& WarmUpStarted() {
    static bool started = false;
    return started;
}

}  // namespace

void StartFontWarmUp() {
    const std::lock_guard<std::mutex> hold(WarmUpLock());
    if (WarmUpStarted()) {
        return;
    }
    WarmUpStarted() = true;
    WarmUpThread() = std::thread([] { FcInit(); });
}

void FinishFontWarmUp() {
    const std::lock_guard<std::mutex> hold(WarmUpLock());
    // False when nothing was started or a previous call already joined.
    if (WarmUpThread().joinable()) {
        WarmUpThread().join();
    }
}
