#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "export/clip_telemetry.h"
#include "export/frame_layout.h"

class COverlayPainter;

// One box of the overlay: its picture, with the video showing through where it is clear.
class COverlayBox : public QWidget {
    Q_OBJECT
public:
    explicit COverlayBox(QWidget* parent);
    void SetPicture(QImage picture);
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

// The export's overlay (clock, speed, place, G trace) over the full-screen picture: drawn by
// the export's own painter, at the screen's resolution and in the export's places for the
// large picture of the layout, into boxes of their own over the video, so the video under the
// rest of the screen still goes to it straight. Follows the playing position at the
// telemetry's pace, not at every frame.
class CScreenOverlay {
public:
    explicit CScreenOverlay(QWidget* parent);
    ~CScreenOverlay();
    CScreenOverlay(const CScreenOverlay&) = delete;
    CScreenOverlay& operator=(const CScreenOverlay&) = delete;

    // The boxes' places for the picture `area` of a screen of `screen`.
    void Place(PictureSize screen, PictureRect area);
    // The telemetry of the recording at `path` (read once for a recording).
    void SetRecording(const std::string& path);
    // The readout at `ms` of the recording; boxes are drawn again only where it changed.
    void ShowAt(int64_t ms, int speedUnit);
    void SetShown(bool shown);
    bool Shown() const { return shown_; }
    void Raise();
    const std::array<COverlayBox*, 3>& Boxes() const { return boxes_; }

private:
    PictureSize screen_;
    PictureRect area_;
    std::unique_ptr<COverlayPainter> painter_;
    ClipTelemetry telemetry_;
    std::string path_;
    std::array<COverlayBox*, 3> boxes_{};
    bool shown_ = false;
};
