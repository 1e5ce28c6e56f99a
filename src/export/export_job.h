#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <thread>
#include <vector>

#include "export/clip_exporter.h"
#include "export/export_plan.h"

// What the viewer asks to export: a range between two moments of a run of consecutive
// recordings, and how.
struct ExportJobRequest {
    std::vector<ClipRecording> recordings;
    ClipPoint from;
    ClipPoint to;
    ExportOptions options;
};

// Runs one export on a worker thread, so playback and the windows go on meanwhile. The plan
// (which reads the recordings' lengths) and the export both run there; progress and the end
// come back to the object's thread as signals. Going away cancels a running export and waits
// for it, so nothing is left half written.
class CExportJob : public QObject {
    Q_OBJECT
public:
    explicit CExportJob(QObject* parent = nullptr);
    ~CExportJob() override;

    // False while an export runs.
    bool Start(ExportJobRequest request);
    void Cancel();
    bool IsRunning() const { return running_; }

signals:
    void Progress(qint64 doneMs, qint64 totalMs);
    // `error` is empty on success; `output` is the clip's path.
    void Finished(bool ok, bool cancelled, const QString& error, const QString& output);

private:
    void Run(const ExportJobRequest& request);
    void Join();

    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;  // the object's thread only
};
