#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/window_timers.h"
#include "playback/graph_retirement.h"
#include "playback/next_recording.h"
#include "playback/telemetry_read_job.h"
#include "telemetry/gps.h"
#include "telemetry/gsensor_sample.h"
#include "telemetry/speed_item.h"
#include "telemetry/telemetry_scan_limits.h"

class CChannelGraph;
class CTextParser;
class CVrkViewer;

// The child window in which recordings play. It owns one or two graph slots and up to two
// viewer windows, offers the owner the playback operations, keeps the playback state, runs
// the position timer while playing and reports to its parent window with sent messages:
//   WM_APP+1 stopped, WM_APP+2 started, WM_APP+3 paused (wParam = position ms),
//   WM_APP+4 position (lParam = position ms).
// At open it reads the whole telemetry of the recording off the user-interface thread and
// reports what it parsed by signals, which the displays follow (the application connects
// them); TelemetryRead() tells when the read is complete.
class CVrkPlayer : public QWidget {
    Q_OBJECT

public:
    // Playback states.
    static constexpr int kStopped = 0;
    static constexpr int kPlaying = 1;
    static constexpr int kPaused = 2;
    static constexpr int kNothingOpened = 3;

    static constexpr uint32_t kViewerId = 0xFFFF;
    static constexpr int kPositionTimerId = 1;
    static constexpr int kPositionTimerMs = 100;
    static constexpr int kMaxViewers = 2;

    // The telemetry scan gives up after this many failed reads in a row, this many failed
    // reads in all, or this many samples with or without a line: a reader that never reports
    // its end must not keep reading.
    static constexpr int kMaxConsecutiveReadFailures =
        CTelemetryScanLimits::kMaxConsecutiveReadFailures;
    static constexpr int kMaxReadFailures = CTelemetryScanLimits::kMaxReadFailures;
    static constexpr int kMaxTelemetrySamples = CTelemetryScanLimits::kMaxSamples;
    static constexpr int kLineBufferSize = CTelemetryReadJob::kLineBufferSize;

    // Reads one telemetry line as the graph's reader does: 0 a line, 38 the end, 39 a sample
    // without a line, other no line. Called on the reading thread.
    using TelemetryLineReader = CTelemetryReadJob::LineReader;

    // What one batch of the recording's telemetry lines said, each list in line order.
    struct TelemetryBatch {
        std::vector<GSensorSample> samples;
        // A speed reading: a valid fix's, or a date-time record, which corrects the reading
        // of a fix with the same date and time. Their order matters.
        struct SpeedReading {
            CSpeedItem item;
            bool ofFix = false;
        };
        std::vector<SpeedReading> speeds;
    };
    // A valid fix of the recording's track, in decimal degrees.
    struct TrackPoint {
        int32_t timeMs = 0;
        double latitude = 0;
        double longitude = 0;
    };

    explicit CVrkPlayer(QWidget* parent = nullptr);
    ~CVrkPlayer() override;

    // Set-up, in this order: the skin engine, then the owner.
    void SetSeparateGraphs(bool separate);
    CVrkViewer* AddViewer(const QString& name, const QRect& rect, bool visible);
    // Binds the viewers to the graph slots and checks the media components: 1 when every one
    // is there, -1 source, -2 video decoder, -3 sound decoder, -4 picture filter missing; 0
    // when there is nothing to check.
    int BindViewers();
    // The parser of the telemetry lines (not owned); without one nothing is read.
    void SetTelemetryParser(CTextParser* parser) { parser_ = parser; }
    void SetVolume(int percent);
    void SetReapplyPictureOnOpen(bool reapply);
    int GetViewerCount() const { return viewerCount_; }

    // Duration in ms, or -1 when the first file does not open or has no duration. An empty
    // path2 means there is no rear file. `track` (may be null) gets the valid GPS fixes.
    int64_t Open(const QString& path1, const QString& path2, std::vector<CGps>* track);
    // Builds the graphs of the recording that will be opened next (same arguments as Open)
    // on a worker while this one plays; an Open of exactly those files then takes them over
    // instead of building them, so the next recording starts at once.
    void PrepareNext(const QString& path1, const QString& path2);
    bool NextPrepared(const QString& path1, const QString& path2) const {
        return next_.IsFor(path1, path2);
    }
    // A recording that stopped because reading it failed, not because it was over: the file,
    // how far it played and what went wrong. Set when the player stops it (the owner hears
    // WM_APP+1 as at an end), empty again at the next Open.
    struct PlaybackFailure {
        QString path;
        int64_t positionMs = 0;
        QString reason;
    };
    const std::optional<PlaybackFailure>& LastPlaybackFailure() const { return failure_; }
    // Whether the last Open took over prepared graphs.
    bool LastOpenWasPrepared() const { return lastOpenPrepared_; }
    void Play();
    void Pause();
    // Holds a recording just opened at its first picture instead of playing it (a switch from
    // a paused recording keeps the pause): paused, with WM_APP+3, the timer not running. While
    // playing, as Pause.
    void PauseOpened();
    void Stop();
    void SeekTo(int ms, bool notify);
    void SkipForward(int seconds);
    void SkipBackward(int seconds);
    void SetRate(float rate);
    void SetBrightness(int value);

    // -1 without a first graph slot, 0 while it holds no built graph.
    int64_t GetPosition();
    int64_t GetDuration();
    int GetState() const { return state_; }
    int GetChannelCount() const { return channelCount_; }

    void ShowViewer(int i, bool show);
    bool IsViewerVisible(int i) const;
    QRect GetViewerRect(int i) const;
    void RepaintVideo();
    // Every viewer black, as before the first picture.
    void ClearViewers();
    // Paints the current picture of the first (0), second (1) or both (-1) channels into
    // their viewers' rectangles of `bitmap`; a null bitmap becomes one of the player's size.
    QImage Capture(int which, QImage bitmap = QImage());
    // The current picture of channel 0 (front) or 1 (rear) as the decoder gave it, at the
    // recording's own size; null when that channel shows nothing.
    QImage CaptureChannel(int channel);
    // Tells the displays to clear (TelemetryCleared, and TrackCleared while the track goes to
    // the trace map).
    void ResetDisplays();
    // Clears the displays and starts reading the first graph's telemetry for them and into
    // `track` (may be null, must outlive the read); an earlier read is cancelled first.
    void ScanTelemetry(std::vector<CGps>* track);
    // Drops the read in progress: nothing more of it reaches the displays or the track.
    void CancelTelemetryRead();
    bool IsReadingTelemetry() const { return telemetryJob_.IsRunning(); }
    // Off: opens and their telemetry reads leave the trace map's track alone (no Track...
    // signals), because the owner shows a whole trip on it instead of the recording's own.
    // Until changed.
    void SetTrackOnTraceMap(bool on) { trackOnTraceMap_ = on; }
    bool TrackOnTraceMap() const { return trackOnTraceMap_; }

    // Where the scan takes its lines from instead of the first graph's file (null: the file).
    void SetTelemetryLineReader(TelemetryLineReader reader) { lineReader_ = std::move(reader); }

    float Rate() const { return rate_; }
    int Brightness() const { return brightness_; }
    int Volume() const { return volume_; }
    bool IsSeparate() const { return separate_; }
    int GetGraphCount() const { return graphCount_; }
    CChannelGraph* Graph(int i) const;
    CVrkViewer* Viewer(int i) const;
    // Frames go to `front` and `rear` instead of the player's own viewers (null: its own),
    // also those of the recordings opened later: a full-screen view shows them, at its
    // viewers' size. The player's viewers keep their place and their last picture.
    void RedirectFrames(CVrkViewer* front, CVrkViewer* rear);
    // The viewer channel `i`'s frames go to.
    CVrkViewer* FrameTarget(int i) const;
    QString ViewerName(int i) const;
    bool IsTimerRunning() const { return timers_.IsActive(kPositionTimerId); }
    // Lines the last complete scan took from the reader, and whether it had to give up early.
    int LastScanLines() const { return lastScanLines_; }
    bool LastScanCut() const { return lastScanCut_; }

signals:
    // The telemetry of the recording starts anew (an open) or is cleared: what shows it
    // starts empty.
    void TelemetryCleared();
    // Parsed lines of the read, batch by batch as they arrive.
    void TelemetryArrived(const CVrkPlayer::TelemetryBatch& batch);
    // The read is over, just before TelemetryRead: `closing` holds the last speed read up to
    // the end of the recording.
    void TelemetryEnded(const CSpeedItem& closing);
    // The recording's own track, while it goes to the trace map (TrackOnTraceMap): cleared
    // with the telemetry, its points as they arrive, and the track as read so far to be drawn
    // (after the open, and when the read is over).
    void TrackCleared();
    void TrackArrived(const std::vector<CVrkPlayer::TrackPoint>& points);
    void TrackUpdated();
    // A recording is open, its telemetry still being read when `telemetryPending`; a stop
    // leaves none open.
    void RecordingOpened(bool telemetryPending);
    void RecordingClosed();
    // The telemetry of the open recording has all been reported, and is all in the track.
    void TelemetryRead();
    // Reading the rear file (the second graph's) failed while the recording played: the front
    // plays on, the rear picture stands still. Once per open.
    void RearFailed(const CVrkPlayer::PlaybackFailure& failure);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void TimerTick();
    void ReportPosition();
    void OnGraphEnded();
    void OnGraphFailed();
    void OnRearGraphFailed();
    // At an end the first graph reports: a read that failed, or a file that ended before its
    // recording did (cut short, or gone, while it played), is kept as the failure.
    void NoteFailureAtEnd();
    void ReleaseSecondGraph();
    bool AdoptPrepared(const QString& path1, const QString& path2);
    // The stop at a recording's end: with the next recording made ready, the ended graphs are
    // torn down off this thread, so the next one's first picture comes without waiting.
    void StopAtEnd();
    CTelemetryReadJob::BatchReader FileLineReader() const;
    void RouteTelemetryLines(const CTelemetryLineBatch& lines);
    void FinishTelemetryRead(const CTelemetryReadJob::Outcome& outcome);
    bool InPlay() const { return state_ == kPlaying || state_ == kPaused; }

    std::array<CVrkViewer*, kMaxViewers> viewers_{};  // children of the player
    std::array<QPointer<CVrkViewer>, kMaxViewers> redirected_{};
    std::array<QRect, kMaxViewers> viewerRects_{};
    std::array<QString, kMaxViewers> viewerNames_{};
    std::array<std::unique_ptr<CChannelGraph>, 2> graphs_;
    CTextParser* parser_ = nullptr;
    int viewerCount_ = 0;
    int graphCount_ = 0;
    int channelCount_ = 0;
    bool separate_ = false;
    bool frontCarriesRear_ = false;  // separate mode, both channels from the front file
    int state_ = kNothingOpened;
    float rate_ = 1.0f;
    int brightness_ = 0;
    int volume_ = 50;
    CWindowTimers timers_;
    TelemetryLineReader lineReader_;
    int lastScanLines_ = 0;
    bool lastScanCut_ = false;
    CNextRecording next_;
    CGraphRetirement retirement_;
    bool lastOpenPrepared_ = false;
    std::optional<PlaybackFailure> failure_;
    bool rearFailureReported_ = false;
    QString openedPath_;
    int64_t openedSize_ = -1;    // of the first file when it opened
    bool rearPrepared_ = false;  // the second graph holds the prepared rear file
    bool reapplyPicture_ = false;
    bool trackOnTraceMap_ = true;
    std::vector<CGps>* scanTrack_ = nullptr;
    CGps scanLastFix_;  // the last GPS line of the read that parsed completely
    // Last, so that it goes first: its worker is done before anything it may touch.
    CTelemetryReadJob telemetryJob_;
};
