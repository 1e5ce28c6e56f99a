#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The small line drawings on the buttons and in the window pictures, each designed on a
// 24 x 24 grid and scaled to the box it is drawn in.
enum class Glyph {
    Play,
    Pause,
    Stop,
    PrevFile,
    NextFile,
    Back10,
    Forward10,
    StepBack,
    StepForward,
    Folder,
    Camera,
    Report,
    Gear,
    SdCard,
    Info,
    Minimise,
    Close,
    List,
    Pin,
    Expand,
    Trash,
    Film,
    Lock,
    Key,
    Search,
    Filter,
    Route,
    Clip,             // a film strip cut by brackets: export a clip
    Picture,          // a framed landscape: save the frame
    Sliders,          // three sliders with their knobs: the viewer's settings
    Calendar,         // a month's sheet: the archive by days
    Import,           // an arrow from a card down into a tray: import the card into the archive
    FullScreen,       // four corners pointing out: the picture on the whole screen
    LeaveFullScreen,  // four corners pointing in: back to the window
};

void PaintGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour);

// The application's mark, a lens in a rounded tile with a recording light, filling the box.
void PaintAppMark(QPainter& painter, const QRectF& box);
