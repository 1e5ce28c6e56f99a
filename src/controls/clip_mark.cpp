#include "controls/clip_mark.h"

#include <QPainter>
#include <algorithm>

namespace {

constexpr int kDefaultWidth = 5;  // the bracket's line and its ends

}  // namespace

QColor CClipMarkLook::DefaultColour(ClipMarkKind kind) {
    // Green where the clip begins, red where it ends; neither is a moment marker's colour.
    return kind == ClipMarkKind::kIn ? QColor(0x39, 0xD9, 0x8A) : QColor(0xFF, 0x5A, 0x7A);
}

int CClipMarkLook::Width() const {
    int widest = 0;
    for (int k = 0; k < kClipMarkKinds; ++k) {
        const QImage& picture = pictures_[static_cast<size_t>(k)];
        widest = std::max(widest, picture.isNull() ? kDefaultWidth : picture.width());
    }
    return widest;
}

void CClipMarkLook::Draw(QPainter& painter, int x, const QRect& rect, ClipMarkKind kind) const {
    const QImage& picture = Picture(kind);
    if (!picture.isNull()) {
        painter.drawImage(
            QPoint(x - picture.width() / 2, rect.top() + (rect.height() - picture.height()) / 2),
            picture);
        return;
    }
    const QColor colour = DefaultColour(kind);
    // The line covers x and the pixel before it; the ends point into the clip.
    painter.fillRect(QRect(x - 1, rect.top(), 2, rect.height()), colour);
    const int end = kind == ClipMarkKind::kIn ? x + 1 : x - 1 - (kDefaultWidth - 2);
    const int tick = std::max(1, std::min(2, rect.height() / 4));
    painter.fillRect(QRect(end, rect.top(), kDefaultWidth - 2, tick), colour);
    painter.fillRect(QRect(end, rect.bottom() + 1 - tick, kDefaultWidth - 2, tick), colour);
}
