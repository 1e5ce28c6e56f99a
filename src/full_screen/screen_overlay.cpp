/*
 * Shows the export painter's boxes as small widgets over the video. Place makes a painter for the
 * screen and seats the widgets, SetRecording loads the telemetry, and ShowAt asks the painter for
 * the boxes of a position and hands their pictures over. ShowAt does nothing until Place has been
 * called and the overlay is switched on.
 */
#include "full_screen/screen_overlay.h"

#include <QPaintEvent>
#include <QPainter>
#include <utility>
#include <vector>

#include "export/overlay_painter.h"

COverlayBox::COverlayBox(QWidget* parent) : QWidget(parent) {
    // Pointer moves and clicks pass through to what lies beneath the box.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void COverlayBox::SetPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void COverlayBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

CScreenOverlay::CScreenOverlay(QWidget* parent) {
    for (COverlayBox*& box : boxes_) {
        // The parent widget owns the boxes and deletes them, so the destructor leaves them alone.
        box = new COverlayBox(parent);
    }
}

// Defined here, where COverlayPainter is complete, as the unique_ptr needs that to delete it.
CScreenOverlay::~CScreenOverlay() = default;

void CScreenOverlay::Place(PictureSize screen, PictureRect area) {
    screen_ = screen;
    area_ = area;
    painter_ = std::make_unique<COverlayPainter>(screen, area, COverlayPainter::Form::kBgra);
    // The boxes keep their size while their texts change: they stand where the painter puts
    // them, and a box with nothing to show is hidden.
    const OverlayBoxes& places = painter_->Boxes();
    const PictureRect rects[3] = {places.clock, places.speed, places.trace};
    for (size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i]->setGeometry(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        boxes_[i]->SetPicture(QImage());
        boxes_[i]->hide();
    }
}

void CScreenOverlay::SetRecording(const std::string& path) {
    if (path == path_) {
        return;
    }
    path_ = path;
    // Emptied first, so nothing of the previous recording remains when the path is empty.
    telemetry_ = ClipTelemetry();
    if (!path.empty()) {
        telemetry_.Load(path);
    }
}

void CScreenOverlay::ShowAt(int64_t ms, int speedUnit) {
    if (!shown_ || !painter_) {
        return;
    }
    bool changed = false;
    const std::vector<const OverlayBgraBox*>& drawn =
        painter_->ScreenBoxesFor(telemetry_.ReadoutAt(ms, speedUnit), &changed);
    if (!changed) {
        return;
    }
    std::array<bool, 3> used{};
    for (const OverlayBgraBox* box : drawn) {
        for (size_t i = 0; i < boxes_.size(); ++i) {
            COverlayBox* widget = boxes_[i];
            // A drawn box is matched to its widget by position, which holds because Place took the
            // geometry from this same painter.
            if (widget->x() != box->x || widget->y() != box->y) {
                continue;
            }
            used[i] = true;
            QImage picture(box->pixels.data(), box->width, box->height, box->width * 4,
                           QImage::Format_ARGB32_Premultiplied);
            // The QImage merely wraps the painter's pixels, so the widget gets a deep copy that
            // does not depend on that buffer.
            widget->SetPicture(picture.copy());
            widget->show();
        }
    }
    for (size_t i = 0; i < boxes_.size(); ++i) {
        if (!used[i]) {
            boxes_[i]->hide();
        }
    }
}

void CScreenOverlay::SetShown(bool shown) {
    shown_ = shown;
    if (!shown) {
        for (COverlayBox* box : boxes_) {
            box->hide();
        }
        return;
    }
    // Drawn again from the start: the boxes were hidden with their pictures.
    if (painter_) {
        // Place makes a new painter, which has no earlier readout to compare with; the pictures
        // return with the next ShowAt.
        Place(screen_, area_);
    }
}

void CScreenOverlay::Raise() {
    for (COverlayBox* box : boxes_) {
        box->raise();
    }
}
