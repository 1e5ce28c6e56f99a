#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "recordings/recording_trips.h"
#include "trips/recording_telemetry.h"

// Completes the trip of one recording off the user-interface thread: reads the telemetry of
// its recordings that were not read yet and computes the trip's figures and moments, on a copy
// of the list's trips. Finished() comes on the thread the job lives in; the owner then takes
// the copy back with CRecordingTrips::Adopt. A new start, Cancel() and the job's end stop a
// reading still under way (between two lines) and wait for it.
class CTripTelemetryJob : public QObject {
    Q_OBJECT
public:
    explicit CTripTelemetryJob(TelemetryLineSource source, QObject* parent = nullptr);
    ~CTripTelemetryJob() override;

    void Start(const CRecordingTrips& trips, int recording);
    void Cancel();
    bool Running() const { return running_; }
    // The recording the last started job completes the trip of; -1 before any.
    int Recording() const { return recording_; }
    // The worker's copy once Finished() came; the job keeps nothing of it.
    CRecordingTrips TakeResult();

signals:
    void Finished(bool complete);

private:
    void Join();

    TelemetryLineSource source_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    int recording_ = -1;
    int run_ = 0;  // which start the queued answer belongs to
    std::mutex resultMutex_;
    std::unique_ptr<CRecordingTrips> result_;
};
