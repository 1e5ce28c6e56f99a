#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <vector>

#include "skin/skin_values.h"

class QPainter;

// Images cut from one picture strip, left to right, each `width` x `height`; pixels of the
// mask colour are transparent. A strip holds as many whole images as fit in its width (a
// narrower rest is left out).
class CTCImageList {
public:
    // False when the picture cannot be loaded or the sizes are not positive.
    bool Create(const QString& picturePath, int width, int height, SkinColour maskColour);

    int Count() const { return static_cast<int>(images_.size()); }
    QSize ImageSize() const { return size_; }
    // A null image for an index outside the list.
    QImage Image(int index) const;
    // Draws image `index` with its top-left corner at `at`; nothing for a bad index.
    void Draw(QPainter& painter, int index, const QPoint& at) const;

private:
    std::vector<QImage> images_;
    QSize size_;
};
