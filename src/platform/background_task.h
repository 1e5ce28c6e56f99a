#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// The threads the tasks below run on, made with the application and gone with it. Few: the C
// library gives each thread a heap of its own, and what one piece of work frees is reused by
// the next only when it runs on the same thread; on many threads a card listed twice would
// need the memory of both listings. User-interface thread only.
inline QThreadPool* BackgroundPool() {
    static QPointer<QThreadPool> pool;
    if (pool == nullptr) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
    }
    return pool;
}

// Runs one piece of work on the background pool and hands its result to the
// user-interface thread, where `done` runs unless the task was cancelled or started anew
// meanwhile. Nothing waits for the work: a task cancelled or outlived by its owner finishes on
// its own (the application waits for the pool when it ends) and its result is dropped.
// Start, Cancel and the destructor belong to the user-interface thread.
template <typename Result>
class CBackgroundTask {
public:
    // The work may look at `cancelled` to stop early; its result is then dropped.
    using Work = std::function<Result(const std::atomic<bool>& cancelled)>;
    using Done = std::function<void(Result)>;

    CBackgroundTask() = default;
    CBackgroundTask(const CBackgroundTask&) = delete;
    CBackgroundTask& operator=(const CBackgroundTask&) = delete;
    ~CBackgroundTask() { Cancel(); }

    void Start(Work work, Done done) {
        Cancel();
        auto state = std::make_shared<State>();
        state_ = state;
        BackgroundPool()->start([this, state, work = std::move(work), done = std::move(done)]() {
            auto result = std::make_shared<Result>(work(state->cancelled));
            if (state->cancelled) {
                return;
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, state, result, done]() {
                    // Checked on the thread that cancels: while not cancelled, the owner
                    // is there.
                    if (state->cancelled) {
                        return;
                    }
                    state_.reset();
                    done(std::move(*result));
                },
                Qt::QueuedConnection);
        });
    }

    void Cancel() {
        if (state_) {
            state_->cancelled = true;
            state_.reset();
        }
    }

    bool Running() const { return state_ != nullptr; }

private:
    struct State {
        std::atomic<bool> cancelled{false};
    };
    std::shared_ptr<State> state_;
};

// Frees `doomed` on the background pool: a container of many thousand items takes
// long enough to free that the user-interface thread should not wait for it. Its items must
// not refer to anything of that thread's (implicitly shared texts are fine).
template <typename Container>
void FreeInBackground(Container&& doomed) {
    // Takes the caller's container, an lvalue too: it is emptied below on purpose.
    auto holder = std::make_shared<std::decay_t<Container>>(
        std::move(doomed));  // NOLINT(bugprone-move-forwarding-reference)
    doomed = std::decay_t<Container>();
    BackgroundPool()->start([holder = std::move(holder)]() mutable { holder.reset(); });
}
