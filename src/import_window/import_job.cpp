#include "import_window/import_job.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QMetaObject>
#include <ctime>

#include "archive_cards/archive_card_files.h"

namespace {

// linux/ioprio.h: the class in the top bits, the level below them; "who" 1 is one task, and
// task 0 the caller (the calling thread, not its whole process). The idle class, because
// mq-deadline, the usual scheduler of SSDs and virtual disks, tells the classes apart but not
// the levels within one (only BFQ does); it ages waiting requests, so the import still moves
// while a recording plays.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;
constexpr int kNiceness = 10;

}  // namespace

bool LowerThisThreadsPriority() {
    const int ioPriority = kIoprioClassIdle << kIoprioClassShift;
    const bool io = ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, ioPriority) == 0;
    // On Linux a thread has a nice value of its own, addressed by its thread id.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    const bool cpu = ::setpriority(PRIO_PROCESS, thread, kNiceness) == 0;
    return io && cpu;
}

std::string NewImportId(int64_t nowSeconds) {
    static std::atomic<unsigned> runs{0};
    std::tm utc{};
    const time_t now = static_cast<time_t>(nowSeconds);
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(text) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
}

CImportJob::CImportJob(QObject* parent) : QObject(parent) {}

CImportJob::~CImportJob() {
    cancel_ = true;
    Join();
}

void CImportJob::Join() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool CImportJob::Start(ImportJobRequest request) {
    if (running_) {
        return false;
    }
    Join();  // the last import's thread has ended; its report has been delivered
    cancel_ = false;
    running_ = true;
    progress_ = ImportProgress();
    report_ = ImportReport();
    card_ = request.card;
    worker_ = std::thread(&CImportJob::Run, this, std::move(request));
    return true;
}

void CImportJob::Cancel() {
    cancel_ = true;
}

void CImportJob::Offer(const ImportProgress& progress) {
    {
        const std::lock_guard<std::mutex> hold(pendingLock_);
        pending_ = progress;
        if (posted_) {
            return;
        }
        posted_ = true;
    }
    // Queued to this object: dropped with it, never delivered after it is gone.
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                const std::lock_guard<std::mutex> hold(pendingLock_);
                progress_ = pending_;
                posted_ = false;
            }
            emit ProgressChanged();
        },
        Qt::QueuedConnection);
}

void CImportJob::Run(const ImportJobRequest& request) {
    LowerThisThreadsPriority();
    const std::vector<CardFile> files = ListCardRecordings(request.naming, request.card);
    const CardIdentity volume = CardVolumeOf(request.card);
    const time_t now = std::time(nullptr);
    ImportOptions options;
    options.importId = NewImportId(now);
    options.startedSeconds = now;
    options.inspect = &InspectRecording;
    options.cancel = &cancel_;
    options.trips = ArchiveTripsFromTelemetry();
    options.trips.rules = request.tripRules;
    options.trips.thresholds = request.thresholds;
    options.quotaBytes = request.quotaBytes;
    options.progress = [this](const ImportProgress& progress) { Offer(progress); };
    ImportReport report = ImportCard(request.archive, files, volume, options);
    QMetaObject::invokeMethod(
        this,
        [this, report = std::move(report)] {
            running_ = false;
            report_ = report;
            emit Finished();
        },
        Qt::QueuedConnection);
}
