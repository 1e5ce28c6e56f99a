/*
 * Runs a reader on a worker thread and brings its lines to the job's thread as posted events.
 * Start makes a Read that the worker, the job and the events share; Run fills batches from the
 * reader until the scan limits or a cancel stop it, and event() passes them to the handlers. An
 * event gives its room back when it is destroyed, which lets the worker post the next one. Events
 * whose Read is no longer current_ are dropped, so Cancel need not wait for the worker.
 */
#include "playback/telemetry_read_job.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "telemetry/telemetry_scan_limits.h"

struct CTelemetryReadJob::Read {
    BatchReader reader;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    // Batches posted and not yet taken: the worker waits while one is on its way, so the
    // window's queue never holds a heap of them to work through in one go.
    std::mutex mutex;
    std::condition_variable taken;
    int inFlight = 0;

    void Cancel() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex although it is atomic: otherwise a worker that has just checked
            // the condition but does not sleep yet would miss the notify and wait on.
            cancelled = true;
        }
        taken.notify_all();
    }
    void Taken() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            --inFlight;
        }
        taken.notify_all();
    }
    // False when the read was cancelled meanwhile.
    bool WaitForRoom() {
        std::unique_lock<std::mutex> lock(mutex);
        taken.wait(lock, [this] { return cancelled || inFlight == 0; });
        if (cancelled) {
            return false;
        }
        ++inFlight;
        return true;
    }
};

namespace {

QEvent::Type BatchEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

// One batch of a read, and with the last one how the read ended.
class CTelemetryReadJob::BatchEvent : public QEvent {
public:
    BatchEvent(std::shared_ptr<Read> read, CTelemetryLineBatch batch, bool last, Outcome outcome)
        : QEvent(BatchEventType()),
          read(std::move(read)),
          batch(std::move(batch)),
          last(last),
          outcome(outcome) {}
    // A batch never taken (the job went first) frees its worker all the same.
    ~BatchEvent() override { read->Taken(); }

    std::shared_ptr<Read> read;
    CTelemetryLineBatch batch;
    bool last;
    Outcome outcome;
};

CTelemetryReadJob::BatchReader CTelemetryReadJob::OneLineAtATime(LineReader reader) {
    // The two limits can be ignored, as one call adds at most one line or one sample without a
    // line, and Run asks only while there is room for one.
    return [reader = std::move(reader)](CTelemetryLineBatch* batch, size_t, uint64_t) {
        char buffer[kLineBufferSize];
        std::memset(buffer, 0, sizeof buffer);
        int size = kLineBufferSize;
        int timeMs = 0;
        CTelemetryReadStep step;
        switch (reader(buffer, &size, &timeMs)) {
            case CTelemetryScanLimits::kLine:
                // Whatever the reader wrote, the line ends inside the buffer.
                buffer[kLineBufferSize - 1] = '\0';
                batch->Add(timeMs, std::string_view(buffer, std::strlen(buffer)));
                step.lines = 1;
                break;
            case CTelemetryScanLimits::kNoMoreLines:
                step.ended = true;
                break;
            case CTelemetryScanLimits::kSampleWithoutLine:
                step.samplesWithoutLine = 1;
                break;
            default:
                step.failedReads = 1;
                break;
        }
        return step;
    };
}

CTelemetryReadJob::CTelemetryReadJob(QObject* parent) : QObject(parent) {}

CTelemetryReadJob::~CTelemetryReadJob() {
    // All are cancelled before the first join, so the workers wind down side by side. Joining
    // here, while the QObject base still exists, also means that no worker can post to a destroyed
    // job.
    for (auto& [read, worker] : workers_) {
        read->Cancel();
    }
    for (auto& [read, worker] : workers_) {
        worker.join();
    }
}

void CTelemetryReadJob::Start(BatchReader reader, BatchHandler onBatch, EndHandler onEnd) {
    Cancel();
    auto read = std::make_shared<Read>();
    read->reader = std::move(reader);
    current_ = read;
    onBatch_ = std::move(onBatch);
    onEnd_ = std::move(onEnd);
    workers_.emplace_back(read, std::thread(&CTelemetryReadJob::Run, read, this));
}

void CTelemetryReadJob::Cancel() {
    if (current_) {
        current_->Cancel();
        current_.reset();
    }
    onBatch_ = nullptr;
    onEnd_ = nullptr;
    ReapFinished();
}

void CTelemetryReadJob::ReapFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        // Only a worker past its last step is joined, so this does not hold the window. One still
        // inside a reader call stays in the list for a later pass or the destructor.
        if (it->first->finished) {
            it->second.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void CTelemetryReadJob::Run(const std::shared_ptr<Read>& read, CTelemetryReadJob* job) {
    CTelemetryScanLimits limits;
    CTelemetryLineBatch batch;
    auto batchStart = std::chrono::steady_clock::now();
    while (!read->cancelled && limits.MayRead()) {
        // The batch is below kBatchLines here, since a full one is posted further down, so the
        // subtraction cannot wrap: with 4000 lines held, the reader may add 96.
        const CTelemetryReadStep step =
            read->reader(&batch, kBatchLines - batch.Count(), limits.Allowance());
        if (!limits.Count(step)) {
            break;
        }
        // Nothing is posted for samples without lines, and batchStart stays as it is: after 50 ms
        // without a line, the next line goes out at once.
        if (batch.Count() == 0) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (batch.Count() >= kBatchLines ||
            now - batchStart >= std::chrono::milliseconds(kBatchMs)) {
            if (!read->WaitForRoom()) {
                break;
            }
            QCoreApplication::postEvent(job, new BatchEvent(read, std::move(batch), false, {}));
            batch = CTelemetryLineBatch();
            batchStart = std::chrono::steady_clock::now();
        }
    }
    // Whatever the batch still holds goes out with the outcome, even when it is empty, because
    // this event is what triggers onEnd. It waits for the batch before it to be handled; a
    // cancelled read sends none.
    if (read->WaitForRoom()) {
        QCoreApplication::postEvent(
            job, new BatchEvent(read, std::move(batch), true, {limits.Lines(), limits.Cut()}));
    }
    read->finished = true;
}

bool CTelemetryReadJob::event(QEvent* event) {
    if (event->type() != BatchEventType()) {
        return QObject::event(event);
    }
    auto* batch = static_cast<BatchEvent*>(event);
    // Batches of a read that was cancelled or replaced arrive after it; they are dropped.
    if (batch->read != current_) {
        return true;
    }
    if (batch->batch.Count() > 0 && onBatch_) {
        // The handler may start or cancel a read, which replaces onBatch_ meanwhile.
        const BatchHandler onBatch = onBatch_;
        onBatch(batch->batch);
        if (batch->read != current_) {
            return true;
        }
    }
    if (batch->last) {
        // The job is put back to idle before the handler is called, so IsRunning is false inside
        // it and a Start made there is not wiped out afterwards. The worker may not have set
        // finished yet; it is then joined later.
        EndHandler onEnd = std::move(onEnd_);
        current_.reset();
        onBatch_ = nullptr;
        onEnd_ = nullptr;
        ReapFinished();
        if (onEnd) {
            onEnd(batch->outcome);
        }
    }
    return true;
}
