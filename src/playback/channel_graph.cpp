/*
 * Drives one media graph core for one or two video windows and passes playback commands on to it.
 * The windows must be bound first, since both loading a file and adopting a core are refused
 * without the first window. A core is either built here for a file or handed over from another
 * owner, and it can be taken away again while it stays open. Volume and brightness are remembered
 * outside the core so that its successor can receive them. Callers use milliseconds or seconds
 * while the core counts 100-ns units, 10000 to the millisecond. With no core, calls return fixed
 * fallback values.
 */
#include "playback/channel_graph.h"

#include <QFile>
#include <cmath>

#include "controls/vrk_viewer.h"
#include "foundation/settings_backend.h"
#include "playback/graph_core.h"
#include "playback/gst_support.h"
#include "recordings/file_name_bytes.h"

namespace {

// seconds as 100-ns units, cut toward zero and kept inside the 64-bit range.
int64_t SecondsTo100ns(double seconds) {
    // 1.5 s becomes 15000000 units.
    const double units = std::trunc(seconds * 10000.0 * 1000.0);
    // Converting a double beyond the 64-bit range is undefined, so the limit is tested first.
    // Stopping at 9.0e18, below the maximum of about 9.22e18, also leaves room to add a playback
    // position without overflow.
    if (units >= 9.0e18)
        return INT64_C(9000000000000000000);
    if (units <= -9.0e18)
        return -INT64_C(9000000000000000000);
    return static_cast<int64_t>(units);
}

}  // namespace

CChannelGraph::CChannelGraph(QObject* parent) : QObject(parent) {
    // Announces to the camera maker's other tools that the media graph is in use; a failure
    // changes nothing here.
    SettingsBackend::Shared().WriteDword(SettingsRoot::LocalMachine, u"SOFTWARE\\Norvik",
                                         u"usingDShow", 1);
}

// Defaulted here, where CGraphCore is a complete type, as deleting it through the unique_ptr
// requires.
CChannelGraph::~CChannelGraph() = default;

// A core that exists already is not given the new windows here; they are used by the next Load or
// Adopt.
void CChannelGraph::BindWindows(int windowCount, CVrkViewer* window1, CVrkViewer* window2) {
    windowCount_ = windowCount;
    window1_ = window1;
    window2_ = window2;
    if (!core_)
        CreateCore();
}

void CChannelGraph::CreateCore() {
    core_ =
        std::make_unique<CGraphCore>(windowCount_, window1_.data(), window2_.data(), sourceOption_);
    connect(core_.get(), &CGraphCore::Ended, this, &CChannelGraph::Ended);
    connect(core_.get(), &CGraphCore::Failed, this, &CChannelGraph::Error);
}

// Returns 1 when everything is present, otherwise the code of the first group that fails, so a
// later group may be missing as well. Without a core the answer is -1 whatever is installed.
int CChannelGraph::CheckFilters() {
    if (!core_)
        return -1;
    if (!HasElementFactory("filesrc") || !HasElementFactory("qtdemux"))
        return -1;
    // The card's recordings are H.264 or H.265: both decoders are needed to show them all.
    if (!HasElementFactory("avdec_h264") || !HasElementFactory("avdec_h265"))
        return -2;
    if (!HasElementFactory("avdec_aac"))
        return -3;
    if (!HasElementFactory("videobalance"))
        return -4;
    return 1;
}

bool CChannelGraph::Load(const QString& path) {
    if (!window1_ || path.isEmpty())
        return false;
    if (core_) {
        core_->Stop();
        core_.reset();  // tears the old graph down
    }
    CreateCore();
    // A new core knows nothing of earlier settings. Volume and brightness go in before the file is
    // opened, and brightness again per channel afterwards, when the number of videos is known.
    core_->SetVolume(volumePercent_);
    if (reapplyBrightness_)
        core_->PresetBrightness(brightness_);
    if (!core_->Open(PathBytes(path))) {
        // A failed open leaves no core at all, so GetState then gives -1 and the playback commands
        // return false.
        core_.reset();
        return false;
    }
    if (reapplyBrightness_) {
        for (int channel = 1; channel <= core_->VideoCount(); ++channel) {
            core_->SetBrightness(channel, brightness_);
        }
    }
    return true;
}

// Takes ownership in every case: a core refused for want of a window is destroyed when this
// returns. The signals are connected here because the core was not made by CreateCore.
bool CChannelGraph::Adopt(std::unique_ptr<CGraphCore> core) {
    if (!window1_ || !core) {
        return false;
    }
    if (core_) {
        core_->Stop();
        core_.reset();
    }
    core_ = std::move(core);
    connect(core_.get(), &CGraphCore::Ended, this, &CChannelGraph::Ended);
    connect(core_.get(), &CGraphCore::Failed, this, &CChannelGraph::Error);
    core_->SetVolume(volumePercent_);
    if (reapplyBrightness_) {
        for (int channel = 1; channel <= core_->VideoCount(); ++channel) {
            core_->SetBrightness(channel, brightness_);
        }
    }
    // Comes last, so that volume and brightness are set before the core gets these windows.
    core_->SetWindows(window1_.data(), windowCount_ == 2 ? window2_.data() : nullptr);
    return true;
}

// Hands the core over without stopping it. Its signals and windows are detached first, so nothing
// it does later reaches this object. Afterwards core_ is null; if it was null before, the result
// is null, which Adopt refuses.
std::unique_ptr<CGraphCore> CChannelGraph::TakeCore() {
    if (core_) {
        disconnect(core_.get(), nullptr, this, nullptr);
        core_->SetWindows(nullptr, nullptr);
    }
    return std::move(core_);
}

void CChannelGraph::Release() {
    if (!core_)
        return;
    core_->Stop();
    core_.reset();
}

bool CChannelGraph::Run() {
    return core_ && core_->Run() >= 0;
}

bool CChannelGraph::Pause() {
    return core_ && core_->Pause() >= 0;
}

bool CChannelGraph::Stop() {
    return core_ && core_->Stop() >= 0;
}

bool CChannelGraph::SetPosition(int ms) {
    // Widened before multiplying: in 32 bits the product would overflow beyond 214748 ms, about
    // three and a half minutes.
    return core_ && core_->SetPosition100ns(int64_t(ms) * 10000);
}

bool CChannelGraph::SkipBack(double seconds) {
    // NaN would pass both range tests in SecondsTo100ns and reach the cast, so it is turned away
    // here.
    if (!core_ || !std::isfinite(seconds))
        return false;
    const int state = core_->State();
    if (state != CGraphCore::kRunning && state != CGraphCore::kPaused)
        return false;
    int64_t position = core_->Position100ns() - SecondsTo100ns(seconds);
    // Going back 5 s from 2 s gives -30000000 units, which becomes the start.
    if (position < 0)
        position = 0;
    return core_->SetPosition100ns(position);
}

bool CChannelGraph::SkipAhead(double seconds) {
    if (!core_ || !std::isfinite(seconds))
        return false;
    const int state = core_->State();
    if (state != CGraphCore::kRunning && state != CGraphCore::kPaused)
        return false;
    const int64_t duration = core_->Duration100ns();
    int64_t position = core_->Position100ns() + SecondsTo100ns(seconds);
    if (position > duration)
        position = duration;
    // Tested after the end limit, so a negative duration or a negative step also ends at 0.
    if (position < 0)
        position = 0;
    return core_->SetPosition100ns(position);
}

int64_t CChannelGraph::GetPosition() {
    return core_ ? core_->Position100ns() / 10000 : 0;
}

int64_t CChannelGraph::GetDuration() {
    return core_ ? core_->Duration100ns() / 10000 : 0;
}

int CChannelGraph::GetState() const {
    return core_ ? core_->State() : -1;
}

int CChannelGraph::GetVideoCount() const {
    return core_ ? core_->VideoCount() : 0;
}

bool CChannelGraph::SetRate(float rate) {
    if (!core_)
        return false;
    // Read before the pause, which would hide whether the graph was playing. The rate is stored
    // while paused, and only a graph that was running is started again.
    const int was = core_->State();
    core_->Pause();
    core_->StoreRate(rate);
    if (was == CGraphCore::kRunning)
        return core_->Run() >= 0;
    return true;
}

double CChannelGraph::GetPlayingRate() {
    return core_ ? core_->PlayingRate() : 1.0;
}

void CChannelGraph::SetBrightness(int channel, int value) {
    if (!core_)
        return;
    // One value is kept whichever channel it was set for, and nothing is kept while there is no
    // core.
    brightness_ = value;
    core_->SetBrightness(channel, value);
}

void CChannelGraph::ApplyChannelOptions(int channel) {
    // The decoders of this graph are configured when they are made; there is nothing to
    // set per channel after a load.
    (void)channel;
}

void CChannelGraph::SetVolume(int percent) {
    // Kept even without a core, so a volume set before Load reaches the core it creates; 150 is
    // stored as 100 and -5 as 0.
    volumePercent_ = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    if (core_)
        core_->SetVolume(volumePercent_);
}

int CChannelGraph::ReadTelemetryLine(char* buffer, int* size, int* timeMs) {
    // Without a core the result is 1 and the three outputs stay untouched.
    return core_ ? core_->ReadTelemetryLine(buffer, size, timeMs) : 1;
}

bool CChannelGraph::CaptureFrame(int stream, QImage* image) {
    return core_ ? core_->CaptureFrame(stream, image) : true;
}

void CChannelGraph::RepaintVideo() {
    if (core_)
        core_->RepaintVideo();
}

bool CChannelGraph::WaitUntilSettled(int timeoutMs) {
    return core_ && core_->WaitUntilSettled(timeoutMs);
}
