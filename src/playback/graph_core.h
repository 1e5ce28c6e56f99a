#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "controls/video_output.h"
#include "playback/frame_fitter.h"
#include "playback/frame_path.h"
#include "playback/gst_support.h"
#include "playback/recording_source.h"

class CVrkViewer;

// One built media graph for one opened recording: a GstPipeline with our recording source,
// decoders, picture filters and frame sinks (which fit each frame to its viewer) for one or two
// viewer windows, and the sound chain. Lives on the user-interface thread; every call returns
// within a bounded time. Streaming threads only hand frames and bus messages over by
// posted events.
class CGraphCore : public QObject {
    Q_OBJECT

public:
    // Loading the decoders' plug-in and finding out whether the desktop's sound opens cost
    // tens of milliseconds the first time a graph is built. Called as soon as a player exists,
    // a worker does both once, so that the first recording's graph, built on the window's
    // thread, finds them done.
    static void PrepareFirstGraph();

    // Result codes in the sense of the graph's callers: negative = failure.
    static constexpr int kOk = 0;
    static constexpr int kNotReady = -1;
    static constexpr int kWrongState = static_cast<int>(0x80040227u);
    static constexpr int kFailed = static_cast<int>(0x80004005u);

    // Core states.
    static constexpr int kRunning = 0;
    static constexpr int kPaused = 1;
    static constexpr int kStopped = 2;
    static constexpr int kCreated = 3;

    CGraphCore(int windowCount, CVrkViewer* window1, CVrkViewer* window2, bool sourceOption);
    ~CGraphCore() override;

    // Opens the file: false when it cannot be read as a recording. A recording whose graph
    // cannot be built (no video, more than two videos, a missing decoder) still counts as
    // opened; it has no duration and does not run.
    bool Open(const std::string& path);
    void Teardown();

    int Run();
    int Pause();
    int Stop();

    bool SetPosition100ns(int64_t position);
    int64_t Position100ns();
    int64_t Duration100ns();

    int State() const { return state_; }
    int VideoCount() const { return videoCount_; }
    bool Built() const { return built_; }
    float Rate() const { return rate_; }
    void StoreRate(float rate) { rate_ = rate; }
    // The rate the running pipeline plays at (its current segment), 1.0 when unknown.
    double PlayingRate();

    // Frames the frame sink of chain 0 or 1 dropped because they came too late to be shown,
    // since the graph last started playing.
    uint64_t FramesDropped(int channel) const;

    bool SetBrightness(int channel, int value);
    // The brightness the picture filters start with, so the first picture already has it.
    void PresetBrightness(int value) { initialBrightness_ = value; }
    void SetVolume(int percent);
    int ReadTelemetryLine(char* buffer, int* size, int* timeMs);
    // The file opened in this core (its telemetry may be read elsewhere, on another thread).
    const std::string& Path() const { return path_; }
    bool CaptureFrame(int stream, QImage* image);
    void RepaintVideo();
    // The viewer windows the frames go to. A core built without windows (made ready on a
    // worker for the recording that plays next) gets them when it takes over, and shows the
    // picture it stopped on at once.
    void SetWindows(CVrkViewer* window1, CVrkViewer* window2);

    // Waits (bounded) until a pending state change or seek has settled; false on timeout
    // or when the graph reported an error.
    bool WaitUntilSettled(int timeoutMs);

    bool HasEnded() const { return ended_.load(); }
    // The graph stopped on an error of its own (a read that failed, a stream that cannot be
    // decoded); LastError() says which.
    bool HasFailed() const { return errorSeen_.load(); }
    // Where the picture stood when the position was last asked for. After an end or an error
    // the position reads as the duration; this says how far playback really got.
    int64_t LastAskedPosition100ns() const { return lastPosition_; }
    // The pipeline, for looking at the built graph (null before a build).
    GstElement* Pipeline() const { return pipeline_.get(); }
    QString LastError() const;

signals:
    void Ended();
    void Failed(const QString& message);

protected:
    bool event(QEvent* event) override;

private:
    struct FrameSlot;
    struct Branch;

    bool Build();
    bool BuildSound(const char* decoderName);
    bool BuildVideoChain(int channel, const char* rendererName);
    GstCaps* OutputCaps(const std::string& output) const;
    std::vector<GstPad*> SourceOutputs() const;
    void NoteError(const QString& message);
    bool Connect(GstElement* upstream, GstElement* downstream);
    void DrainUnconnectedOutputs();
    bool Cue();
    bool Seek(int64_t positionNs, double rate);
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstFlowReturn OnNewSample(GstElement* sink, gpointer slot);
    static GstFlowReturn OnNewPreroll(GstElement* sink, gpointer slot);
    static void StoreFrame(FrameSlot* slot, GstSampleRef sample);
    void DeliverFrames();
    // The output of chain i, while the graph has a window for it; else null.
    CVideoOutput* OutputOfChannel(int i);
    // Has the frames of chain i fitted to its viewer's size from the next one on.
    void FitFramesToViewer(int i);
    // A paused graph shows the picture in force at its position, also past a channel's last
    // picture, and shows it again after a change of the picture filter.
    void WatchForEndPicture(int channel);
    static GstPadProbeReturn OnCodedInput(GstPad* pad, GstPadProbeInfo* info, gpointer slot);
    static GstPadProbeReturn OnFrameSinkEvent(GstPad* pad, GstPadProbeInfo* info, gpointer slot);
    void ShowEndPicture(void* slot, uint64_t flushes, int64_t codedNs);
    void ShowPictureAt(int64_t positionNs);

    int windowCount_ = 0;
    CVideoOutput outputs_[2];  // to window 1 and window 2
    bool ready_ = true;
    bool built_ = false;
    float rate_ = 1.0f;
    double appliedRate_ = 1.0;
    int64_t durationCache_ = 0;  // 100-ns units, 0 = not yet known
    int64_t lastPosition_ = 0;   // 100-ns units, for moments in which the pipeline cannot say
    int state_ = kCreated;
    int videoCount_ = 0;
    std::string path_;
    bool sourceOption_ = true;
    int volumePercent_ = 100;
    int initialBrightness_ = 0;
    bool positionHeld_ = false;
    int64_t endPictureNs_ = -1;      // the last picture asked for after a seek beyond it
    int64_t shownNs_[2] = {-1, -1};  // stream time of each chain's picture shown, -1: none yet

    GstElementRef pipeline_;
    GstBusRef bus_;
    std::unique_ptr<CRecordingSource> source_;
    std::vector<std::pair<std::string, GstCapsRef>> outputCaps_;  // source output -> stream caps
    GstElementRef videoDecoder_[2];
    GstElementRef pictureFilter_[2];
    GstElementRef converter_[2];
    QSize frameSizeAsked_[2];
    GstElementRef renderer_[2];
    GstElementRef audioDecoder_;
    GstElementRef audioRenderer_;
    GstElementRef volume_;
    std::unique_ptr<FrameSlot> frames_[2];
    std::unique_ptr<CFullFrameKeeper> fullFrames_[2];  // what a capture takes
    GstPadProbe endPictureWatch_[2][2];                // coded input and frame sink of each chain

    std::atomic<bool> ended_{false};
    std::atomic<bool> errorSeen_{false};
    mutable std::mutex errorMutex_;
    QString lastError_;
};
