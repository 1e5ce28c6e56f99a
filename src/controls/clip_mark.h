#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <array>

class QPainter;

// The in and out marks of a clip as the position slider and the trip timeline draw them.
enum class ClipMarkKind { kIn = 0, kOut = 1 };
inline constexpr int kClipMarkKinds = 2;

// The look of the marks: a skin's pictures, each centred on the mark's x; where a picture is
// missing, a bracket in the mark's colour over `rect`'s height that opens towards the clip
// ("[" for the in mark, "]" for the out mark), so the two read as the ends of one span.
class CClipMarkLook {
public:
    void SetPicture(ClipMarkKind kind, QImage picture) {
        pictures_[static_cast<size_t>(kind)] = std::move(picture);
    }
    const QImage& Picture(ClipMarkKind kind) const { return pictures_[static_cast<size_t>(kind)]; }
    // The widest mark, so a control can keep room for it at its ends.
    int Width() const;
    static QColor DefaultColour(ClipMarkKind kind);

    // Draws the mark at `x` between rect's top and bottom.
    void Draw(QPainter& painter, int x, const QRect& rect, ClipMarkKind kind) const;

private:
    std::array<QImage, kClipMarkKinds> pictures_;
};
