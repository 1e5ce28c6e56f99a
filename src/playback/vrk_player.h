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
#include <vector>

#include "platform/window_timers.h"

class CChannelGraph;
class CGSensorGraph;
class CGps;
class CMapCtrl;
class CSpeedCtrl;
class CTextParser;
class CVrkViewer;

// The child window in which recordings play. It owns one or two graph slots and up to two
// viewer windows, offers the owner the playback operations, keeps the playback state, runs
// the position timer while playing and reports to its parent window with sent messages:
//   WM_APP+1 stopped, WM_APP+2 started, WM_APP+3 paused (wParam = position ms),
//   WM_APP+4 position (lParam = position ms).
// At open it reads the whole telemetry of the recording into the attached displays.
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

    // The telemetry scan gives up after this many reads in a row without a line, this many
    // such reads in all, or this many lines (about a day of samples ten times a second): a
    // reader that never reports its end must not hold the window.
    static constexpr int kMaxConsecutiveReadFailures = 32;
    static constexpr int kMaxReadFailures = 4096;
    static constexpr int kMaxTelemetryLines = 1000000;
    static constexpr int kLineBufferSize = 1024;

    // Reads one telemetry line as the graph's reader does: 0 a line, 38 the end, other no line.
    using TelemetryLineReader = std::function<int(char* buffer, int* size, int* timeMs)>;

    explicit CVrkPlayer(QWidget* parent = nullptr);
    ~CVrkPlayer() override;

    // Set-up, in this order: the skin engine, then the owner.
    void SetSeparateGraphs(bool separate);
    CVrkViewer* AddViewer(const QString& name, const QRect& rect, bool visible);
    // 1 when every media component is there, -1 source, -2 video decoder, -3 sound decoder,
    // -4 picture filter missing; 0 when there is nothing to check.
    int AttachDisplays(CTextParser* parser, CGSensorGraph* gsensorGraph, CMapCtrl* traceMap,
                       CSpeedCtrl* speedGauge);
    void SetVolume(int percent);
    void SetReapplyPictureOnOpen(bool reapply);
    int GetViewerCount() const { return viewerCount_; }

    // Duration in ms, or -1 when the first file does not open or has no duration. An empty
    // path2 means there is no rear file. `track` (may be null) gets the valid GPS fixes.
    int64_t Open(const QString& path1, const QString& path2, std::vector<CGps>* track);
    void Play();
    void Pause();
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
    void ResetDisplays();
    void ScanTelemetry(std::vector<CGps>* track);

    // Where the scan takes its lines from instead of the first graph (null: the graph).
    void SetTelemetryLineReader(TelemetryLineReader reader) { lineReader_ = std::move(reader); }

    float Rate() const { return rate_; }
    int Brightness() const { return brightness_; }
    int Volume() const { return volume_; }
    bool IsSeparate() const { return separate_; }
    int GetGraphCount() const { return graphCount_; }
    CChannelGraph* Graph(int i) const;
    CVrkViewer* Viewer(int i) const;
    QString ViewerName(int i) const;
    bool IsTimerRunning() const { return timers_.IsActive(kPositionTimerId); }
    // Lines the last scan took from the reader, and whether it had to give up early.
    int LastScanLines() const { return lastScanLines_; }
    bool LastScanCut() const { return lastScanCut_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void TimerTick();
    void ReportPosition();
    void OnGraphEnded();
    void ReleaseSecondGraph();
    void SetMapHasRecording(bool hasRecording);
    bool InPlay() const { return state_ == kPlaying || state_ == kPaused; }

    std::array<CVrkViewer*, kMaxViewers> viewers_{};  // children of the player
    std::array<QRect, kMaxViewers> viewerRects_{};
    std::array<QString, kMaxViewers> viewerNames_{};
    std::array<std::unique_ptr<CChannelGraph>, 2> graphs_;
    QPointer<CGSensorGraph> gsensorGraph_;
    QPointer<CMapCtrl> traceMap_;
    QPointer<CSpeedCtrl> speedGauge_;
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
};
