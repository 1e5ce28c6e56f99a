#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

#include "glyphs.h"

// The main viewer window's background; its panels lie where the main window's description
// places the video, the list, the graph, the speed gauge and the sliders.
QImage MainBackground();

// A white card on a dialog's light body, with an optional caption above its contents.
struct DialogCard {
    QRect rect;
    QString caption;
};

// A dialog: rounded outline, dark title bar with the glyph and title, light body with cards.
QImage DialogBackground(int width, int height, const QString& title, Glyph glyph,
                        const std::vector<DialogCard>& cards);

// The about window: a dialog whose body carries the application's mark and name.
QImage AboutBackground(int width, int height);

// The map window: a dark dialog that is all map.
QImage MapWindowBackground(int width, int height, const QRect& mapRect);

// Slider pictures: the channel (track) and its active part, both as wide as the slider, and
// the thumb. The track is drawn over `backdrop`, the colour under the slider.
QImage SliderChannel(int width, int height, bool active, const QColor& backdrop);
QImage SliderThumb(int size, const QColor& backdrop);

// The speed gauge's strips: cells 0-9 are the digits and cell 10 the blank cell; the unit strip
// holds km/h and mph.
QImage SpeedDigitStrip(int cellWidth, int cellHeight, const QColor& backdrop);
QImage SpeedUnitStrip(int cellWidth, int cellHeight, const QColor& backdrop);

// Pictures of the map control: its background, and the pictures for no Internet connection
// and for a recording without GPS positions.
enum class MapPicture { Background, NoConnection, NoGps };
QImage MapPictureOf(MapPicture which, int width, int height);

// The application icon with a transparent surrounding, for the desktop.
QImage AppIcon(int size);
