/*
 * Cuts a picture strip into equal images that are later handed out or drawn by index. Create must
 * succeed before there is anything to draw; a failed call leaves the list empty.
 */
#include "skin/tc_image_list.h"

#include <QPainter>

#include "skin/picture_helpers.h"

bool CTCImageList::Create(const QString& picturePath, int width, int height,
                          SkinColour maskColour) {
    images_.clear();
    size_ = QSize();
    if (width <= 0 || height <= 0) {
        return false;
    }
    SkinBitmapPtr bitmap = LoadBitmapFile(picturePath);
    if (!bitmap) {
        return false;
    }
    const QImage strip = MaskedImage(*bitmap, maskColour);
    size_ = QSize(width, height);
    // A strip 70 wide cut at 16 gives four images, at 0, 16, 32 and 48; a strip narrower than one
    // image gives none, yet Create returns true.
    for (int left = 0; left + width <= strip.width(); left += width) {
        QImage piece(width, height, QImage::Format_ARGB32);
        piece.fill(Qt::transparent);
        QPainter painter(&piece);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), strip, QRect(left, 0, width, height));
        // The painter must let go of the image before it is moved into the list.
        painter.end();
        images_.push_back(std::move(piece));
    }
    return true;
}

QImage CTCImageList::Image(int index) const {
    if (index < 0 || index >= Count()) {
        return QImage();
    }
    return images_[static_cast<size_t>(index)];
}

void CTCImageList::Draw(QPainter& painter, int index, const QPoint& at) const {
    if (index < 0 || index >= Count()) {
        return;
    }
    painter.drawImage(at, images_[static_cast<size_t>(index)]);
}
