#include "recordings/trip_telemetry_job.h"

#include <QMetaObject>

CTripTelemetryJob::CTripTelemetryJob(TelemetryLineSource source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {}

CTripTelemetryJob::~CTripTelemetryJob() {
    Cancel();
}

void CTripTelemetryJob::Join() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void CTripTelemetryJob::Cancel() {
    cancel_ = true;
    Join();
    running_ = false;
}

void CTripTelemetryJob::Start(const CRecordingTrips& trips, int recording) {
    Cancel();
    cancel_ = false;
    running_ = true;
    recording_ = recording;
    const int run = ++run_;
    auto copy = std::make_unique<CRecordingTrips>(trips);
    worker_ = std::thread([this, run, recording, copy = std::move(copy)]() mutable {
        const bool complete = CompleteTripOf(copy.get(), recording, source_, &cancel_);
        if (cancel_) {
            return;  // nobody waits for a cancelled answer
        }
        {
            std::lock_guard<std::mutex> lock(resultMutex_);
            result_ = std::move(copy);
        }
        // Queued to the job's thread; a job gone by then (it joins this thread first) drops
        // it, and so does a job started again since (its run is another).
        QMetaObject::invokeMethod(
            this,
            [this, run, complete] {
                if (run != run_ || !running_) {
                    return;
                }
                Join();
                running_ = false;
                emit Finished(complete);
            },
            Qt::QueuedConnection);
    });
}

CRecordingTrips CTripTelemetryJob::TakeResult() {
    std::lock_guard<std::mutex> lock(resultMutex_);
    CRecordingTrips taken = result_ ? std::move(*result_) : CRecordingTrips();
    result_.reset();
    return taken;
}
