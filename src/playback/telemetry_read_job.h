#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "telemetry/telemetry_line_batch.h"

// Reads the telemetry lines of one recording on a worker thread, within the viewer's scan
// limits, and hands them to this object's thread in batches by posted events: a cold card
// that takes seconds for an hour of samples never holds the window. One batch is on its way
// at a time, so the window takes them in between its other work. A new Start or a Cancel
// drops whatever the earlier read still sends; the destructor waits only for the read call
// the worker is in.
class CTelemetryReadJob : public QObject {
public:
    // Called on the worker only: 0 a line, 38 the end, 39 a sample without a line, other no
    // line (as the track reader).
    using LineReader = std::function<int(char* buffer, int* size, int* timeMs)>;
    // Called on the worker only: reads on into the batch, at most `maxLines` lines and at most
    // `maxCounted` lines and samples without a line together (as the track reader's ReadLines).
    using BatchReader = std::function<CTelemetryReadStep(CTelemetryLineBatch* batch,
                                                         size_t maxLines, uint64_t maxCounted)>;
    struct Outcome {
        int lines = 0;
        bool cut = false;  // the scan limits ended the read before the reader did
    };
    using BatchHandler = std::function<void(const CTelemetryLineBatch&)>;
    using EndHandler = std::function<void(const Outcome&)>;

    static constexpr int kLineBufferSize = 1024;
    // A batch goes out when it holds this many lines or is this old, whichever comes first.
    static constexpr size_t kBatchLines = 4096;
    static constexpr int kBatchMs = 50;

    // A reader of one line a call as a batch reader: each of its reads makes one step.
    static BatchReader OneLineAtATime(LineReader reader);

    explicit CTelemetryReadJob(QObject* parent = nullptr);
    ~CTelemetryReadJob() override;

    // Cancels the read before and starts this one. The handlers run on this object's thread:
    // onBatch for every batch in order, then onEnd once (never after a cancel).
    void Start(BatchReader reader, BatchHandler onBatch, EndHandler onEnd);
    void Cancel();
    bool IsRunning() const { return current_ != nullptr; }

protected:
    bool event(QEvent* event) override;

private:
    struct Read;
    class BatchEvent;
    static void Run(const std::shared_ptr<Read>& read, CTelemetryReadJob* job);
    void ReapFinished();

    std::shared_ptr<Read> current_;
    BatchHandler onBatch_;
    EndHandler onEnd_;
    // Workers of this and of cancelled reads; each is joined once it has finished.
    std::vector<std::pair<std::shared_ptr<Read>, std::thread>> workers_;
};
