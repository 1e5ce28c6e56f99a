#include "playback/next_recording.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include "playback/graph_core.h"
#include "playback/recording_source.h"
#include "recordings/file_name_bytes.h"

namespace {

constexpr int kProbeTimeoutMs = 3000;

std::unique_ptr<CGraphCore> Build(const CNextRecording::Plan& plan, const QString& path,
                                  int windowCount) {
    auto core = std::make_unique<CGraphCore>(windowCount, nullptr, nullptr, false);
    core->SetVolume(plan.volume);
    if (plan.presetBrightness) {
        core->PresetBrightness(plan.brightness);
    }
    if (!core->Open(PathBytes(path))) {
        return nullptr;
    }
    return core;
}

}  // namespace

CNextRecording::~CNextRecording() {
    Clear();
}

void CNextRecording::Join() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void CNextRecording::Clear() {
    Join();
    started_ = false;
    ok_ = false;
    ready_ = Graphs();  // the graphs are torn down here, on the user-interface thread
}

bool CNextRecording::IsFor(const QString& front, const QString& rear) const {
    return started_ && plan_.front == front && plan_.rear == rear;
}

void CNextRecording::Start(const Plan& plan) {
    Clear();
    plan_ = plan;
    started_ = true;
    QThread* home = QCoreApplication::instance() != nullptr ? QCoreApplication::instance()->thread()
                                                            : QThread::currentThread();
    worker_ = std::thread([this, plan, home] {
        Graphs graphs;
        // As the player opens a recording: a front file whose second video track is its rear
        // channel shows on both viewers of separate graphs when there is no rear file.
        RecordingLayout layout;
        const bool probed =
            CRecordingSource::Probe(PathBytes(plan.front), kProbeTimeoutMs, &layout);
        const bool rearFile = !plan.rear.isEmpty() && IsFileAtPath(plan.rear);
        graphs.frontCarriesRear =
            probed && plan.separate && plan.viewerCount > 1 && layout.videoCount == 2 && !rearFile;
        const int frontWindows =
            plan.separate ? (graphs.frontCarriesRear ? 2 : 1) : std::max(plan.viewerCount, 1);
        graphs.front = probed ? Build(plan, plan.front, frontWindows) : nullptr;
        if (graphs.front && plan.separate && !graphs.frontCarriesRear && rearFile) {
            graphs.rear = Build(plan, plan.rear, 1);
        }
        // The graphs live on the user-interface thread from now on; the frames they posted
        // meanwhile go with them.
        for (CGraphCore* core : {graphs.front.get(), graphs.rear.get()}) {
            if (core != nullptr) {
                core->moveToThread(home);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ok_ = static_cast<bool>(graphs.front);
        ready_ = std::move(graphs);
    });
}

bool CNextRecording::Take(Graphs* graphs) {
    if (!started_) {
        return false;
    }
    Join();
    started_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    const bool ok = ok_;
    ok_ = false;
    if (ok) {
        *graphs = std::move(ready_);
    }
    ready_ = Graphs();
    return ok;
}
