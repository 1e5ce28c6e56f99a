/*
 * Runs a clip export on one worker thread and hands its progress and result back through calls
 * queued to the object's thread. Start joins the previous thread, clears the cancel flag and
 * launches Run, which plans, exports and posts a last call that ends the running state and emits
 * Finished.
 */
#include "export/export_job.h"

#include <QMetaObject>

#include "playback/recording_source.h"

namespace {

constexpr int kProbeTimeoutMs = 5000;

}  // namespace

CExportJob::CExportJob(QObject* parent) : QObject(parent) {}

CExportJob::~CExportJob() {
    // Set before the join, which would otherwise wait for the whole export; destroying a thread
    // that is still joinable would end the program.
    cancel_ = true;
    Join();
}

void CExportJob::Join() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool CExportJob::Start(ExportJobRequest request) {
    if (running_) {
        return false;
    }
    Join();  // the last export's thread has ended; its result has been delivered
    cancel_ = false;
    running_ = true;
    worker_ = std::thread(&CExportJob::Run, this, std::move(request));
    return true;
}

void CExportJob::Cancel() {
    cancel_ = true;
}

void CExportJob::Run(const ExportJobRequest& request) {
    // A failed probe gives 0, which the planner takes as unreadable.
    const auto duration = [](const std::string& path) -> int64_t {
        RecordingLayout layout;
        return CRecordingSource::Probe(path, kProbeTimeoutMs, &layout) ? layout.durationMs : 0;
    };
    ClipPlan plan;
    std::string planError;
    ExportResult result;
    if (!PlanClipBetween(request.recordings, request.from, request.to, duration, &plan,
                         &planError)) {
        result.error = planError;
    } else if (cancel_) {
        result.cancelled = true;
        result.error = "The export was cancelled.";
    } else {
        // Queued to this object: dropped with it, never delivered after it is gone.
        result = ExportClip(
            plan, request.options,
            [this](int64_t done, int64_t total) {
                QMetaObject::invokeMethod(
                    this, [this, done, total] { emit Progress(done, total); },
                    Qt::QueuedConnection);
            },
            &cancel_);
    }
    // Copied by value, since the queued call runs after Run's locals are gone.
    const bool ok = result.ok;
    const bool cancelled = result.cancelled;
    const QString error = QString::fromStdString(result.error);
    const QString output = QString::fromStdString(request.options.outputPath);
    QMetaObject::invokeMethod(
        this,
        [this, ok, cancelled, error, output] {
            // Cleared before the signal, so a slot of Finished can call Start again.
            running_ = false;
            emit Finished(ok, cancelled, error, output);
        },
        Qt::QueuedConnection);
}
