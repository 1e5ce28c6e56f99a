#pragma once

#include <QObject>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "archive/archive_import.h"
#include "archive_cards/recording_naming.h"

// What the viewer asks to import: the card's folder into the archive folder, the recordings
// told apart by the viewer's naming, the trips formed by its rules.
struct ImportJobRequest {
    std::string card;
    std::string archive;
    ViewerNaming naming;
    TripRules tripRules;
    MomentThresholds thresholds;
    uint64_t quotaBytes = 0;  // the archive's quota; 0: none
};

// Runs one import on a worker thread, beside playback: the worker reads the card's list of
// recordings and copies them in the idle I/O class and at a lower CPU priority, so the player's
// reads of the disk come first. Progress comes back to the object's thread at most once per turn of
// its event loop (the newest report waits in one slot), the end as Finished. Going away cancels a
// running import and waits for it: the archive keeps what was whole, the card is never written.
class CImportJob : public QObject {
    Q_OBJECT
public:
    explicit CImportJob(QObject* parent = nullptr);
    ~CImportJob() override;

    // False while an import runs.
    bool Start(ImportJobRequest request);
    void Cancel();
    bool IsRunning() const { return running_; }
    // The object's thread only: the newest progress delivered, and the last run's report.
    const ImportProgress& Progress() const { return progress_; }
    const ImportReport& Report() const { return report_; }
    const std::string& Card() const { return card_; }

signals:
    void ProgressChanged();
    void Finished();

private:
    void Run(const ImportJobRequest& request);
    void Offer(const ImportProgress& progress);
    void Join();

    std::thread worker_;
    std::atomic<bool> cancel_{false};
    // The hand-over from the worker: the newest report and whether one is on its way.
    std::mutex pendingLock_;
    ImportProgress pending_;
    bool posted_ = false;
    // The object's thread only.
    bool running_ = false;
    ImportProgress progress_;
    ImportReport report_;
    std::string card_;
};

// Puts the calling thread in the idle I/O class and at a nice value of 10. False where the
// system refuses either.
bool LowerThisThreadsPriority();

// "20270103T210900Z-4711-2": when, which process and which run of it, so no two runs share
// an id.
std::string NewImportId(int64_t nowSeconds);
