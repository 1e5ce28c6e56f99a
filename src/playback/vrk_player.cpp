#include "playback/vrk_player.h"

#include <QPainter>
#include <QShowEvent>
#include <QTimerEvent>
#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "controls/vrk_viewer.h"
#include "foundation/decoder_settings.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "playback/channel_graph.h"
#include "playback/graph_core.h"
#include "recordings/file_name_bytes.h"
#include "telemetry/gps.h"
#include "telemetry/telemetry_track_reader.h"
#include "telemetry/text_parser.h"

namespace {

// The parent widget receives these, so its handlers must use the same numbers. The paused message
// carries the position in WPARAM, the position message in LPARAM.
constexpr UINT kStoppedMessage = WM_APP + 1;
constexpr UINT kStartedMessage = WM_APP + 2;
constexpr UINT kPausedMessage = WM_APP + 3;
constexpr UINT kPositionMessage = WM_APP + 4;

// The messages carry the low 32 bits of a position; read as a signed number they give -1
// back for "no graph".
WPARAM PositionWParam(int64_t position) {
    // -1 becomes 0xFFFFFFFF here; where WPARAM is wider than 32 bits it arrives as 4294967295, so
    // the receiver has to cast it to a signed 32-bit number first.
    return static_cast<WPARAM>(static_cast<uint32_t>(position));
}
LPARAM PositionLParam(int64_t position) {
    // The step through int32_t extends the sign, so -1 stays -1 in a wider LPARAM. A position of
    // 3000000000 would arrive as -1294967296.
    return static_cast<LPARAM>(static_cast<int32_t>(static_cast<uint32_t>(position)));
}

// Saturates where a plain cast would wrap: 3000000000 gives 2147483647, not a negative time.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

CVrkPlayer::CVrkPlayer(QWidget* parent) : QWidget(parent) {
    // The decoder is told how to behave before any graph of this player is built.
    ApplyDecoderSettings();
    CGraphCore::PrepareFirstGraph();
}

CVrkPlayer::~CVrkPlayer() {
    // Without the timers, no tick can ask for a position while the graphs are going away.
    timers_.KillAll();
    // The graphs go first: they draw into the viewers, which go with the window.
    for (auto& graph : graphs_) {
        graph.reset();
    }
}

void CVrkPlayer::SetSeparateGraphs(bool separate) {
    separate_ = separate;
    const int wanted = separate ? 2 : 1;
    while (graphCount_ < wanted) {
        auto graph = std::make_unique<CChannelGraph>();
        if (graphCount_ == 0) {
            // The end of the recording (or a graph that cannot go on) is handled from the
            // event loop: the graph that reports it must not be torn down under its own call.
            connect(graph.get(), &CChannelGraph::Ended, this, &CVrkPlayer::OnGraphEnded,
                    Qt::QueuedConnection);
            connect(graph.get(), &CChannelGraph::Error, this, &CVrkPlayer::OnGraphFailed,
                    Qt::QueuedConnection);
        } else {
            connect(graph.get(), &CChannelGraph::Error, this, &CVrkPlayer::OnRearGraphFailed,
                    Qt::QueuedConnection);
        }
        graph->SetVolume(volume_);
        graphs_[static_cast<size_t>(graphCount_)] = std::move(graph);
        ++graphCount_;
    }
}

// The name is the key: a known name moves and shows the viewer it already has and returns the same
// pointer. The viewer is a child of this widget, which deletes it, so the caller must not. Null
// when a new name finds no free place.
CVrkViewer* CVrkPlayer::AddViewer(const QString& name, const QRect& rect, bool visible) {
    for (int i = 0; i < viewerCount_; ++i) {
        if (viewerNames_[static_cast<size_t>(i)] == name) {
            // The rectangle is stored before ShowViewer, which takes the geometry from there.
            viewerRects_[static_cast<size_t>(i)] = rect;
            ShowViewer(i, visible);
            return viewers_[static_cast<size_t>(i)];
        }
    }
    if (viewerCount_ >= kMaxViewers) {
        return nullptr;  // room for two pictures only
    }
    auto* viewer = new CVrkViewer(this);
    SetDlgCtrlID(viewer, kViewerId);
    viewer->setGeometry(rect);
    viewer->setVisible(visible);
    const auto index = static_cast<size_t>(viewerCount_);
    viewers_[index] = viewer;
    viewerRects_[index] = rect;
    viewerNames_[index] = name;
    ++viewerCount_;
    return viewer;
}

int CVrkPlayer::BindViewers() {
    if (separate_) {
        for (int i = 0; i < viewerCount_; ++i) {
            if (CChannelGraph* graph = Graph(i)) {
                graph->BindWindows(1, FrameTarget(i), nullptr);
            }
        }
    } else if (CChannelGraph* graph = Graph(0)) {
        graph->BindWindows(viewerCount_, FrameTarget(0),
                           viewerCount_ > 1 ? FrameTarget(1) : nullptr);
    }
    if (!separate_) {
        CChannelGraph* graph = Graph(0);
        return graph ? graph->CheckFilters() : 0;
    }
    for (int i = 0; i < viewerCount_; ++i) {
        if (CChannelGraph* graph = Graph(i)) {
            if (const int result = graph->CheckFilters(); result != 0) {
                return result;
            }
        }
    }
    return 0;
}

void CVrkPlayer::SetVolume(int percent) {
    // Kept for graphs that SetSeparateGraphs creates later.
    volume_ = percent;
    // Each graph has a volume stage of its own; the level is kept across loads.
    for (auto& graph : graphs_) {
        if (graph) {
            graph->SetVolume(percent);
        }
    }
}

void CVrkPlayer::SetReapplyPictureOnOpen(bool reapply) {
    // Kept because PrepareNext passes the same choice on to the recording it makes ready.
    reapplyPicture_ = reapply;
    for (auto& graph : graphs_) {
        if (graph) {
            graph->SetReapplyBrightness(reapply);
        }
    }
}

int64_t CVrkPlayer::Open(const QString& path1, const QString& path2, std::vector<CGps>* track) {
    for (auto& graph : graphs_) {
        if (graph) {
            graph->SetSourceOption(false);
        }
    }
    channelCount_ = 0;
    failure_.reset();
    rearFailureReported_ = false;
    openedPath_ = path1;
    openedSize_ = FileSizeAtPath(path1);
    CChannelGraph* first = Graph(0);
    if (first == nullptr) {
        return -1;
    }
    // In separate mode each graph normally shows its own file on its own viewer. A recording
    // that carries its rear channel as the front file's second track has no rear file, and
    // the front graph on one viewer would leave the rear viewer black: such a file is played
    // by the front graph on both viewers instead.
    frontCarriesRear_ = false;
    if (separate_) {
        first->BindWindows(1, FrameTarget(0), nullptr);
    }
    lastOpenPrepared_ = AdoptPrepared(path1, path2);
    bool ok = lastOpenPrepared_ || first->Load(path1);
    if (ok && !lastOpenPrepared_ && separate_ && viewerCount_ > 1 && first->GetVideoCount() == 2 &&
        (path2.isEmpty() || !IsFileAtPath(path2))) {
        first->BindWindows(2, FrameTarget(0), FrameTarget(1));
        ok = first->Load(path1);
        frontCarriesRear_ = ok;
    }
    channelCount_ = first->GetVideoCount();
    for (int c = 1; c <= channelCount_; ++c) {
        first->ApplyChannelOptions(c);
    }
    CChannelGraph* second = Graph(1);
    if (!ok) {
        ReleaseSecondGraph();
        ClearViewers();
        return -1;
    }
    if (!frontCarriesRear_ && !path2.isEmpty() && second != nullptr &&
        (rearPrepared_ || second->Load(path2))) {
        channelCount_ = 2;
        second->ApplyChannelOptions(1);
    } else {
        // Without a rear file of its own the recording plays alone: a rear graph kept from an
        // earlier recording must not run (and sound) beside it.
        ReleaseSecondGraph();
    }

    const int64_t duration = GetDuration();
    if (duration == 0) {
        Stop();
        ClearViewers();
        return -1;
    }
    ScanTelemetry(track);
    emit RecordingOpened(IsReadingTelemetry());
    if (trackOnTraceMap_) {
        emit TrackUpdated();
    }
    return duration;
}

// Takes a snapshot of the mode, viewer count, volume and brightness for building the next
// recording ahead of time. Open uses the result only if it is given matching paths.
void CVrkPlayer::PrepareNext(const QString& path1, const QString& path2) {
    CChannelGraph* first = Graph(0);
    if (first == nullptr || path1.isEmpty()) {
        return;
    }
    CNextRecording::Plan plan;
    plan.front = path1;
    plan.rear = path2;
    plan.separate = separate_;
    plan.viewerCount = viewerCount_;
    plan.volume = first->Volume();
    plan.brightness = first->Brightness();
    plan.presetBrightness = reapplyPicture_;
    next_.Start(plan);
}

bool CVrkPlayer::AdoptPrepared(const QString& path1, const QString& path2) {
    rearPrepared_ = false;
    if (!next_.IsFor(path1, path2)) {
        next_.Clear();  // another recording opens: what was made ready is of no use
        return false;
    }
    CNextRecording::Graphs graphs;
    if (!next_.Take(&graphs)) {
        return false;
    }
    CChannelGraph* first = Graph(0);
    if (separate_) {
        frontCarriesRear_ = graphs.frontCarriesRear;
        if (frontCarriesRear_) {
            first->BindWindows(2, FrameTarget(0), FrameTarget(1));
        }
    }
    if (!first->Adopt(std::move(graphs.front))) {
        return false;
    }
    if (CChannelGraph* second = Graph(1); second != nullptr && graphs.rear) {
        second->BindWindows(1, FrameTarget(1), nullptr);
        rearPrepared_ = second->Adopt(std::move(graphs.rear));
    }
    return true;
}

void CVrkPlayer::Play() {
    timers_.Set(this, kPositionTimerId, kPositionTimerMs);
    // Set before the graphs run, as the tick and OnGraphEnded act only while playing.
    state_ = kPlaying;
    for (auto& graph : graphs_) {
        if (graph) {
            graph->Run();
        }
    }
    SendMessage(parentWidget(), kStartedMessage, 0, 0);
}

void CVrkPlayer::Pause() {
    // A second Pause, or one after Stop, sends no message.
    if (state_ != kPlaying) {
        return;
    }
    state_ = kPaused;
    timers_.Kill(kPositionTimerId);
    for (auto& graph : graphs_) {
        if (graph) {
            graph->Pause();
        }
    }
    SendMessage(parentWidget(), kPausedMessage, PositionWParam(GetPosition()), 0);
}

void CVrkPlayer::PauseOpened() {
    if (state_ == kPlaying) {
        Pause();
        return;
    }
    CChannelGraph* first = Graph(0);
    if (first == nullptr || first->GetDuration() <= 0) {
        return;  // nothing opened to hold
    }
    state_ = kPaused;
    timers_.Kill(kPositionTimerId);
    for (auto& graph : graphs_) {
        if (graph) {
            graph->Pause();
        }
    }
    SendMessage(parentWidget(), kPausedMessage, PositionWParam(GetPosition()), 0);
}

void CVrkPlayer::Stop() {
    timers_.Kill(kPositionTimerId);
    state_ = kStopped;
    CancelTelemetryRead();
    for (auto& graph : graphs_) {
        if (graph) {
            graph->Stop();
            graph->SetPosition(0);
            graph->Release();
        }
    }
    emit RecordingClosed();
    SendMessage(parentWidget(), kStoppedMessage, 0, 0);
}

void CVrkPlayer::StopAtEnd() {
    if (!next_.Pending()) {
        Stop();
        return;
    }
    timers_.Kill(kPositionTimerId);
    state_ = kStopped;
    CancelTelemetryRead();
    for (auto& graph : graphs_) {
        if (graph) {
            retirement_.Retire(graph->TakeCore());
        }
    }
    emit RecordingClosed();
    SendMessage(parentWidget(), kStoppedMessage, 0, 0);
}

// Both graphs get the same time, which keeps the two channels together. Without `notify`, the
// parent learns the new position from the next tick while playing.
void CVrkPlayer::SeekTo(int ms, bool notify) {
    for (auto& graph : graphs_) {
        if (graph) {
            graph->SetPosition(ms);
        }
    }
    if (notify) {
        ReportPosition();
    }
}

void CVrkPlayer::SkipForward(int seconds) {
    if (!InPlay()) {
        return;
    }
    const int64_t duration = GetDuration();
    // Measured once, before any graph moves, so both graphs take the same branch below.
    const int64_t remaining = duration - GetPosition();
    for (auto& graph : graphs_) {
        if (!graph) {
            continue;
        }
        if (remaining >= 10) {
            graph->SkipAhead(seconds);
        } else {
            // Close to the end the jump stops one short of it: with a duration of 60000 and a
            // position of 59995, 5 remain and the graphs go to 59999, which the end check does not
            // yet take as the end.
            graph->SetPosition(ClampToInt32(duration - 1));
        }
    }
    ReportPosition();
}

void CVrkPlayer::SkipBackward(int seconds) {
    if (!InPlay()) {
        return;
    }
    for (auto& graph : graphs_) {
        if (graph) {
            graph->SkipBack(seconds);
        }
    }
    ReportPosition();
}

void CVrkPlayer::SetRate(float rate) {
    // Kept as asked for, which may differ from the rate a graph really applies.
    rate_ = rate;
    // The graphs keep the rate inside what they can play when they apply it.
    for (auto& graph : graphs_) {
        if (graph) {
            graph->SetRate(rate);
        }
    }
}

void CVrkPlayer::SetBrightness(int value) {
    brightness_ = value;
    if (!InPlay()) {
        // The next recording opens with it, so the picture agrees with what the owner shows.
        for (auto& graph : graphs_) {
            if (graph) {
                graph->SetBrightnessForNextLoad(value);
            }
        }
        return;
    }
    // Which channel number to set depends on who shows the picture: in separate mode each graph
    // has its own as channel 1, and a front graph carrying the rear has channel 2 as well. A
    // single graph has one channel per viewer.
    if (separate_) {
        for (auto& graph : graphs_) {
            if (graph) {
                graph->SetBrightness(1, value);
            }
        }
        if (frontCarriesRear_) {
            Graph(0)->SetBrightness(2, value);
        }
    } else if (CChannelGraph* graph = Graph(0)) {
        for (int c = 1; c <= viewerCount_; ++c) {
            graph->SetBrightness(c, value);
        }
    }
}

int64_t CVrkPlayer::GetPosition() {
    CChannelGraph* graph = Graph(0);
    return graph ? graph->GetPosition() : -1;
}

int64_t CVrkPlayer::GetDuration() {
    CChannelGraph* graph = Graph(0);
    return graph ? graph->GetDuration() : -1;
}

void CVrkPlayer::ShowViewer(int i, bool show) {
    if (i < 0 || i >= kMaxViewers) {
        return;
    }
    CVrkViewer* viewer = viewers_[static_cast<size_t>(i)];
    if (viewer == nullptr) {
        return;
    }
    viewer->setGeometry(viewerRects_[static_cast<size_t>(i)]);
    viewer->update();
    viewer->setVisible(show);
}

bool CVrkPlayer::IsViewerVisible(int i) const {
    if (i < 0 || i >= kMaxViewers) {
        return false;
    }
    const CVrkViewer* viewer = viewers_[static_cast<size_t>(i)];
    // Asks whether the viewer would show if the player did, so a viewer that was not hidden itself
    // still counts while the player is hidden.
    return viewer != nullptr && viewer->isVisibleTo(const_cast<CVrkPlayer*>(this));
}

QRect CVrkPlayer::GetViewerRect(int i) const {
    if (i < 0 || i >= kMaxViewers) {
        return {};
    }
    return viewerRects_[static_cast<size_t>(i)];
}

void CVrkPlayer::ClearViewers() {
    // A recording that did not open must not leave the previous one's last picture behind.
    for (int i = 0; i < viewerCount_; ++i) {
        viewers_[static_cast<size_t>(i)]->ClearFrame();
        if (CVrkViewer* target = redirected_[static_cast<size_t>(i)]) {
            target->ClearFrame();
        }
    }
}

CVrkViewer* CVrkPlayer::FrameTarget(int i) const {
    if (i < 0 || i >= kMaxViewers) {
        return nullptr;
    }
    CVrkViewer* target = redirected_[static_cast<size_t>(i)];
    return target != nullptr ? target : viewers_[static_cast<size_t>(i)];
}

void CVrkPlayer::RedirectFrames(CVrkViewer* front, CVrkViewer* rear) {
    redirected_ = {front, rear};
    // The built graphs hand their next frame to the new viewers, and every later load and
    // prepared recording is bound to them, so playing on across recordings keeps them.
    BindViewers();
    if (frontCarriesRear_) {
        if (CChannelGraph* first = Graph(0)) {
            first->BindWindows(2, FrameTarget(0), FrameTarget(1));
        }
    }
    for (int i = 0; i < graphCount_; ++i) {
        CChannelGraph* graph = Graph(i);
        if (graph == nullptr || graph->Core() == nullptr) {
            continue;
        }
        CVrkViewer* first = FrameTarget(separate_ ? i : 0);
        CVrkViewer* second = graph->WindowCount() == 2 ? FrameTarget(1) : nullptr;
        graph->Core()->SetWindows(first, second);
    }
}

void CVrkPlayer::RepaintVideo() {
    for (auto& graph : graphs_) {
        if (graph) {
            graph->RepaintVideo();
        }
    }
    for (CVrkViewer* viewer : redirected_) {
        if (viewer != nullptr && viewer->isVisible()) {
            viewer->repaint();
        }
    }
    for (CVrkViewer* viewer : viewers_) {
        if (viewer != nullptr && viewer->isVisible()) {
            viewer->repaint();
        }
    }
}

// `which` is 0 for the front, 1 for the rear and -1 for both. A given bitmap is painted over in a
// copy, as QImage shares its data until written; a null one is replaced by a black one of the
// player's size, at least 1 by 1 so that it can be painted on. A frame that cannot be had leaves
// its rectangle as it was.
QImage CVrkPlayer::Capture(int which, QImage bitmap) {
    if (bitmap.isNull()) {
        bitmap = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        bitmap.fill(Qt::black);
    }
    QPainter painter(&bitmap);
    // The frames are shrunk or stretched into the viewer rectangles; smooth scaling keeps
    // them as readable as the viewers show them.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    auto paint = [&](CChannelGraph* graph, int stream, int viewer) {
        QImage frame;
        if (graph != nullptr && graph->CaptureFrame(stream, &frame) && !frame.isNull()) {
            painter.drawImage(viewerRects_[static_cast<size_t>(viewer)], frame);
        }
    };
    if (which == 0 || which == -1) {
        paint(Graph(0), 0, 0);
    }
    if ((which == 1 || which == -1) && channelCount_ > 1 && viewerCount_ > 1) {
        // The rear picture is stream 0 of the rear graph, or stream 1 of the front graph when that
        // one plays both. Either way it goes into the second viewer's rectangle.
        if (separate_ && !frontCarriesRear_) {
            paint(Graph(1), 0, 1);
        } else {
            paint(Graph(0), 1, 1);
        }
    }
    // Ended by hand, since the painter would otherwise still be active on the bitmap while the
    // return moves it out.
    painter.end();
    return bitmap;
}

// Gives the frame as the graph delivers it, without fitting it to a viewer. A null image means an
// unknown channel, a recording without a second one, or no frame.
QImage CVrkPlayer::CaptureChannel(int channel) {
    QImage frame;
    if (channel == 0) {
        CChannelGraph* graph = Graph(0);
        if (graph == nullptr || !graph->CaptureFrame(0, &frame)) {
            return QImage();
        }
    } else if (channel == 1 && channelCount_ > 1) {
        const bool ownGraph = separate_ && !frontCarriesRear_;
        CChannelGraph* graph = Graph(ownGraph ? 1 : 0);
        if (graph == nullptr || !graph->CaptureFrame(ownGraph ? 0 : 1, &frame)) {
            return QImage();
        }
    }
    return frame;
}

void CVrkPlayer::ResetDisplays() {
    emit TelemetryCleared();
    if (trackOnTraceMap_) {
        emit TrackCleared();
    }
}

void CVrkPlayer::ScanTelemetry(std::vector<CGps>* track) {
    CChannelGraph* first = Graph(0);
    if (first == nullptr) {
        return;
    }
    // The displays are cleared before the new recording's lines arrive; the read before is
    // cancelled first, so none of its lines come after.
    CancelTelemetryRead();
    ResetDisplays();
    // Must follow the cancel, which sets this pointer to null.
    scanTrack_ = track;
    // The closing speed item is built from this fix, so one left from the recording before would
    // show a wrong speed.
    scanLastFix_ = CGps();
    lastScanLines_ = 0;
    lastScanCut_ = false;
    // Without a parser the read finishes at once with an empty outcome, so TelemetryRead is still
    // emitted, in this case before Open returns.
    if (parser_ == nullptr) {
        FinishTelemetryRead({});
        return;
    }
    telemetryJob_.Start(
        lineReader_ ? CTelemetryReadJob::OneLineAtATime(lineReader_) : FileLineReader(),
        [this](const CTelemetryLineBatch& lines) { RouteTelemetryLines(lines); },
        [this](const CTelemetryReadJob::Outcome& outcome) { FinishTelemetryRead(outcome); });
}

// Once this returns, the vector given to Open is no longer written to and may be destroyed.
void CVrkPlayer::CancelTelemetryRead() {
    telemetryJob_.Cancel();
    scanTrack_ = nullptr;
}

// Needs graph 0, which ScanTelemetry has checked. The path is copied into the closure, and copies
// of the closure share one reader and one flag, so the file is opened once however often the
// closure is copied.
CTelemetryReadJob::BatchReader CVrkPlayer::FileLineReader() const {
    // The read has a reader of its own on the file: the graph may be released or rebuilt on
    // this thread while the worker reads.
    const CGraphCore* core = Graph(0)->Core();
    auto reader = std::make_shared<CTelemetryTrackReader>();
    auto opened = std::make_shared<bool>(false);
    return [reader, opened, path = core ? core->Path() : std::string()](
               CTelemetryLineBatch* batch, size_t maxLines, uint64_t maxCounted) {
        // The file is opened by the first read, not when the closure is made. The flag is set
        // before OpenFile, so a failed opening is not tried again; the reader then reports no
        // lines.
        if (!*opened) {
            *opened = true;
            reader->OpenFile(path);
        }
        return reader->ReadLines(batch, maxLines, maxCounted);
    };
}

void CVrkPlayer::RouteTelemetryLines(const CTelemetryLineBatch& lines) {
    TelemetryBatch batch;
    std::vector<TrackPoint> points;
    for (size_t i = 0; i < lines.Count(); ++i) {
        const int32_t timeMs = lines.TimeMs(i);
        if (parser_->ParseLine(timeMs, lines.Line(i)) == 0) {
            continue;
        }
        if (parser_->isSample) {
            GSensorSample sample = parser_->sample;
            sample.timeMs = timeMs;
            batch.samples.push_back(sample);
        } else if (parser_->isDateTime) {
            batch.speeds.push_back({parser_->dateTimeRecord, false});
        } else {
            const CGps& last = scanLastFix_ = parser_->fix;
            if (last.valid) {
                if (trackOnTraceMap_) {
                    points.push_back(TrackPoint{last.timeMs, NmeaToDegrees(last.latitude / 100.0),
                                                NmeaToDegrees(last.longitude / 100.0)});
                }
                batch.speeds.push_back(
                    {CSpeedItem{last.timeMs, last.dateTime, last.speedKmh, last.valid}, true});
                if (scanTrack_ != nullptr) {
                    scanTrack_->push_back(last);
                }
            }
        }
    }
    if (!points.empty()) {
        emit TrackArrived(points);
    }
    emit TelemetryArrived(batch);
}

void CVrkPlayer::FinishTelemetryRead(const CTelemetryReadJob::Outcome& outcome) {
    lastScanLines_ = outcome.lines;
    lastScanCut_ = outcome.cut;
    scanTrack_ = nullptr;
    // The closing reading holds the last speed up to the end of the recording.
    emit TelemetryEnded(
        CSpeedItem{ClampToInt32(GetDuration()), 0, scanLastFix_.speedKmh, scanLastFix_.valid});
    if (trackOnTraceMap_) {
        emit TrackUpdated();
    }
    emit TelemetryRead();
}

// Null for a graph that was not created, which lets callers test the pointer instead of the mode.
CChannelGraph* CVrkPlayer::Graph(int i) const {
    if (i < 0 || i >= graphCount_) {
        return nullptr;
    }
    return graphs_[static_cast<size_t>(i)].get();
}

CVrkViewer* CVrkPlayer::Viewer(int i) const {
    if (i < 0 || i >= kMaxViewers) {
        return nullptr;
    }
    return viewers_[static_cast<size_t>(i)];
}

QString CVrkPlayer::ViewerName(int i) const {
    if (i < 0 || i >= kMaxViewers) {
        return {};
    }
    return viewerNames_[static_cast<size_t>(i)];
}

void CVrkPlayer::paintEvent(QPaintEvent*) {
    // The player paints nothing of its own; the graphs have their viewers drawn again.
    for (auto& graph : graphs_) {
        if (graph) {
            graph->RepaintVideo();
        }
    }
}

void CVrkPlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (int i = 0; i < viewerCount_; ++i) {
        CVrkViewer* viewer = viewers_[static_cast<size_t>(i)];
        viewer->setGeometry(viewerRects_[static_cast<size_t>(i)]);
        viewer->update();
    }
    for (auto& graph : graphs_) {
        if (graph) {
            graph->RepaintVideo();
        }
    }
}

void CVrkPlayer::timerEvent(QTimerEvent* event) {
    if (timers_.IdOf(event->timerId()) == kPositionTimerId) {
        // A tick that was already waiting when playback paused or stopped is dropped here.
        if (state_ == kPlaying) {
            TimerTick();
        }
        return;
    }
    QWidget::timerEvent(event);
}

void CVrkPlayer::TimerTick() {
    if (CChannelGraph* graph = Graph(0)) {
        const int graphState = graph->GetState();
        if (graphState != -1 && graphState != 3) {
            const int64_t position = graph->GetPosition();
            if (position >= graph->GetDuration() || position < 0) {
                NoteFailureAtEnd();
                StopAtEnd();
            }
        }
    }
    ReportPosition();
}

void CVrkPlayer::ReportPosition() {
    if (QWidget* owner = parentWidget()) {
        SendMessage(owner, kPositionMessage, 0, PositionLParam(GetPosition()));
    }
}

void CVrkPlayer::OnGraphEnded() {
    // The same end check as the timer's, at once: the owner hears of the end without
    // waiting for the next tick. A seek since the report makes the check find no end.
    if (state_ == kPlaying) {
        TimerTick();
    }
}

void CVrkPlayer::OnGraphFailed() {
    // A graph that cannot go on is at its end, whatever its position says; paused, too.
    if (InPlay()) {
        NoteFailureAtEnd();
        StopAtEnd();
        ReportPosition();
    }
}

void CVrkPlayer::OnRearGraphFailed() {
    CChannelGraph* second = Graph(1);
    const CGraphCore* core = second != nullptr ? second->Core() : nullptr;
    if (!InPlay() || rearFailureReported_ || core == nullptr || !core->HasFailed()) {
        return;
    }
    rearFailureReported_ = true;
    // The rear graph's position is never asked; the front one plays on at the same time.
    emit RearFailed(PlaybackFailure{PathFromBytes(core->Path()), GetPosition(), core->LastError()});
}

void CVrkPlayer::NoteFailureAtEnd() {
    CChannelGraph* first = Graph(0);
    const CGraphCore* core = first != nullptr ? first->Core() : nullptr;
    if (core == nullptr || failure_) {
        return;
    }
    // The graph opened the file system's bytes; the list knows the path they make.
    const QString path = PathFromBytes(core->Path());
    const int64_t size = FileSizeAtPath(path);
    QString reason;
    if (core->HasFailed()) {
        reason = core->LastError();
    } else if (size >= 0 && path == openedPath_ && openedSize_ >= 0 && size < openedSize_) {
        reason = QStringLiteral("The file became shorter while it played.");
    } else {
        // Played to its end, or removed while it played: what was opened still reads to its
        // end (a card pulled fails its reads instead, which is an error above).
        return;
    }
    failure_ = PlaybackFailure{path, core->LastAskedPosition100ns() / 10000, reason};
}

// Leaves the graph object in place for the next recording; does nothing when there is only one.
void CVrkPlayer::ReleaseSecondGraph() {
    if (CChannelGraph* second = Graph(1)) {
        second->Release();
    }
}
