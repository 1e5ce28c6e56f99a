#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

class CGraphCore;
class CVrkViewer;

// One graph slot of the player: keeps the viewer windows and the picture settings and
// holds the built graph of the current recording (a fresh one for every load).
// All calls come from the user-interface thread and return within a bounded time.
class CChannelGraph : public QObject {
    Q_OBJECT

public:
    explicit CChannelGraph(QObject* parent = nullptr);
    ~CChannelGraph() override;

    void BindWindows(int windowCount, CVrkViewer* window1, CVrkViewer* window2);
    // 1 when every component is installed; -1 source, -2 video decoder (H.264 or H.265), -3 sound
    // decoder, -4 picture filter missing; -1 also before the windows are bound.
    int CheckFilters();

    bool Load(const QString& path);
    // Takes over a graph built elsewhere for this slot's windows (the next recording, made
    // ready while the current one played) in place of a Load.
    bool Adopt(std::unique_ptr<CGraphCore> core);
    // Hands the built graph over (to be torn down elsewhere), cut off from this slot's windows
    // and signals; the slot is then as after a Release.
    std::unique_ptr<CGraphCore> TakeCore();
    void Release();

    bool Run();
    bool Pause();
    bool Stop();

    bool SetPosition(int ms);
    bool SkipBack(double seconds);
    bool SkipAhead(double seconds);
    int64_t GetPosition();
    int64_t GetDuration();
    int GetState() const;
    int GetVideoCount() const;

    bool SetRate(float rate);
    // The rate the graph plays at right now, as its pipeline reports it; 1.0 without a graph.
    double GetPlayingRate();

    // value -255..255; stored and applied only while a graph exists.
    void SetBrightness(int channel, int value);
    // The value the next load applies (when it reapplies the picture settings), for a value
    // chosen while no graph exists.
    void SetBrightnessForNextLoad(int value) { brightness_ = value; }
    // Kept for the player's load sequence; the decoders here have no per-channel settings.
    void ApplyChannelOptions(int channel);
    void SetSourceOption(bool option) { sourceOption_ = option; }
    void SetReapplyBrightness(bool reapply) { reapplyBrightness_ = reapply; }
    // Sound level 0..100 of this graph's own volume stage; kept across loads.
    void SetVolume(int percent);

    // 0 = one line, 38 = no more lines, 39 = a sample without a line, 1 = no graph.
    int ReadTelemetryLine(char* buffer, int* size, int* timeMs);
    bool CaptureFrame(int stream, QImage* image);
    void RepaintVideo();

    // Bounded wait for a pending start, pause or seek to settle (for callers that must
    // see the picture before going on).
    bool WaitUntilSettled(int timeoutMs);

    int WindowCount() const { return windowCount_; }
    int Brightness() const { return brightness_; }
    bool ReapplyBrightness() const { return reapplyBrightness_; }
    int Volume() const { return volumePercent_; }
    bool SourceOption() const { return sourceOption_; }
    CGraphCore* Core() const { return core_.get(); }

signals:
    // The recording played to its end (or cannot go on: Error came first).
    void Ended();
    void Error(const QString& message);

private:
    void CreateCore();

    int windowCount_ = 0;
    QPointer<CVrkViewer> window1_;
    QPointer<CVrkViewer> window2_;
    std::unique_ptr<CGraphCore> core_;
    bool sourceOption_ = true;
    bool reapplyBrightness_ = false;
    int brightness_ = 0;
    int volumePercent_ = 100;
};
