#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// A FIFO at `path` for tests of readers that must not wait on one. Should a reader block in
// spite of that, the guard opens the FIFO's other end after a long grace time so the test
// ends (and fails on Blocked()) instead of hanging the run.
class FifoGuard {
public:
    explicit FifoGuard(std::string path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (made_) {
            guard_ = std::thread([this] {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!done_.wait_for(lock, std::chrono::seconds(30), [this] { return finished_; })) {
                    blocked_ = true;
                    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        ::close(fd);
                    }
                }
            });
        }
    }
    ~FifoGuard() {
        Finish();
        ::unlink(path_.c_str());
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool Made() const { return made_; }
    // Call when the readers are done; true when one of them had to be let go.
    bool Blocked() {
        Finish();
        return blocked_;
    }

private:
    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        if (guard_.joinable()) {
            guard_.join();
        }
    }

    std::string path_;
    bool made_ = false;
    bool finished_ = false;
    bool blocked_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    std::thread guard_;
};
