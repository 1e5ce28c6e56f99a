#include "telemetry/speed_ctrl.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "skin/mem_dc.h"

namespace {

QColor ToQColor(COLORREF colour) {
    return QColor(static_cast<int>(ColorRefRed(colour)), static_cast<int>(ColorRefGreen(colour)),
                  static_cast<int>(ColorRefBlue(colour)));
}

// A speed that is not known reads as this, which always shows blank.
constexpr float kUnknownSpeed = -100.0f;

}  // namespace

CSpeedCtrl::CSpeedCtrl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::TabFocus);
    // The paint fills the whole window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

CSpeedCtrl::~CSpeedCtrl() = default;

bool CSpeedCtrl::SetDigitImages(const QString& path, int cellWidth, int cellHeight, COLORREF mask) {
    digitImages_.reset();
    CTCImageList list;
    if (!list.Create(path, cellWidth, cellHeight, mask)) {
        update();
        return false;
    }
    digitWidth_ = cellWidth;
    digitHeight_ = cellHeight;
    digitImages_ = std::move(list);
    update();
    return true;
}

bool CSpeedCtrl::SetUnitImages(const QString& path, int cellWidth, int cellHeight, COLORREF mask) {
    unitImages_.reset();
    CTCImageList list;
    if (!list.Create(path, cellWidth, cellHeight, mask)) {
        update();
        return false;
    }
    unitWidth_ = cellWidth;
    unitHeight_ = cellHeight;
    unitImages_ = std::move(list);
    update();
    return true;
}

void CSpeedCtrl::SetBackColor(COLORREF colour) {
    backColor_ = colour;
    update();
}

int CSpeedCtrl::FindByDateTime(int64_t dateTime) const {
    // A walk from the first item stops at the first date-time not earlier than this one: the
    // first item whose running highest date-time reaches it, found by halving, so a recording
    // with a fix every second for hours costs no walk over all items per fix.
    const auto found = std::lower_bound(highestDateTime_.begin(), highestDateTime_.end(), dateTime);
    if (found == highestDateTime_.end()) {
        return -1;
    }
    const size_t i = static_cast<size_t>(found - highestDateTime_.begin());
    return items_[i].dateTime == dateTime ? static_cast<int>(i) : -1;
}

void CSpeedCtrl::Append(const CSpeedItem& item) {
    highestDateTime_.push_back(highestDateTime_.empty()
                                   ? item.dateTime
                                   : std::max(highestDateTime_.back(), item.dateTime));
    items_.push_back(item);
}

void CSpeedCtrl::AddGpsItem(const CSpeedItem& item) {
    hasGpsItem_ = true;
    if (FindByDateTime(item.dateTime) < 0) {
        Append(item);
    }
}

void CSpeedCtrl::AddDateTimeRecord(const CSpeedItem& record) {
    const int match = FindByDateTime(record.dateTime);
    if (match < 0) {
        Append(record);
        return;
    }
    CSpeedItem& item = items_[static_cast<size_t>(match)];
    item.speed = record.valid != 0 ? record.speed : kUnknownSpeed;
    item.valid = 1;
}

void CSpeedCtrl::AppendItem(const CSpeedItem& item) {
    Append(item);
}

int CSpeedCtrl::FindAt(int ms) const {
    if (items_.empty() || ms < items_.front().timeMs) {
        return -1;
    }
    for (size_t i = 1; i < items_.size(); ++i) {
        if (items_[i].timeMs > ms) {
            return static_cast<int>(i - 1);
        }
    }
    return static_cast<int>(items_.size() - 1);
}

void CSpeedCtrl::ShowAt(int ms) {
    current_ = FindAt(ms);
    if (current_ >= 0) {
        Display(current_);
    } else {
        Blank();
    }
    update();
}

void CSpeedCtrl::Display(int index) {
    if (index == lastIndex_) {
        // Counting stops once past the limit, so a paused picture never wraps the count.
        if (repeatCount_ <= staleLimit_) {
            ++repeatCount_;
        }
        if (repeatCount_ > staleLimit_) {
            Blank();
            return;
        }
    } else {
        repeatCount_ = 0;
    }
    lastIndex_ = index;

    if (index < 0 || static_cast<size_t>(index) >= items_.size()) {
        Blank();
        return;
    }
    // The camera writes its date-time records also while it has no fix, with a speed of
    // zero it never measured: a recording that gave no fix has no speed to show.
    if (!hasGpsItem_) {
        Blank();
        return;
    }
    const CSpeedItem& item = items_[static_cast<size_t>(index)];
    const float speed = item.valid != 0 ? item.speed : kUnknownSpeed;
    const double shown = std::trunc(static_cast<double>(factor_ * speed) + 0.5);
    // Not a number, negative or beyond any count: nothing to show.
    if (!(shown >= 0.0) || std::isinf(shown)) {
        Blank();
        return;
    }
    const int a = static_cast<int>(std::fmod(shown, 1000.0));
    digits_ = {static_cast<int16_t>((a / 100) % 10), static_cast<int16_t>((a / 10) % 10),
               static_cast<int16_t>(a % 10)};
}

void CSpeedCtrl::Clear() {
    lastIndex_ = 0;
    repeatCount_ = 0;
    items_.clear();
    highestDateTime_.clear();
    hasGpsItem_ = false;
    current_ = -1;
}

void CSpeedCtrl::Blank() {
    digits_ = {kBlankCell, kBlankCell, kBlankCell};
}

void CSpeedCtrl::SetStaleLimit(int n) {
    // A very fast rate gives 0 (20 / rate): blank after one repeat rather than divide by it.
    n = std::max(n, 1);
    const int64_t scaled = static_cast<int64_t>(n / staleLimit_) * repeatCount_;
    repeatCount_ = static_cast<int>(std::min<int64_t>(scaled, std::numeric_limits<int>::max()));
    staleLimit_ = n;
    repeatCount_ = std::min(repeatCount_, staleLimit_ + 1);
}

void CSpeedCtrl::SetUnit(int unit) {
    unitIndex_ = unit;
    factor_ = unit != 0 ? kMphFactor : 1.0f;
    update();
}

void CSpeedCtrl::paintEvent(QPaintEvent*) {
    QPainter target(this);
    CMemDC surface(target, rect());
    QPainter& painter = surface.Painter();
    painter.fillRect(rect(), ToQColor(backColor_));
    if (digitImages_) {
        for (int k = 0; k < 3; ++k) {
            digitImages_->Draw(painter, digits_[static_cast<size_t>(k)],
                               QPoint(k * (digitWidth_ + gap_), 0));
        }
    }
    if (unitImages_) {
        unitImages_->Draw(painter, unitIndex_,
                          QPoint(3 * (digitWidth_ + gap_), digitHeight_ - unitHeight_));
    }
}
