#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include "skin/mem_dc.h"
#include "skin/monitor.h"
#include "skin/skin_bitmap.h"
#include "skin/skin_values.h"
#include "skin/tc_image_list.h"

class QPainter;
class QWidget;

// Shared picture routines of the skinned windows and controls. Paths are files in the skin
// folder: relative paths are taken from the current directory, and backslashes written by
// skin authors count as folder separators.

// Null when the file cannot be read as a bitmap.
SkinBitmapPtr LoadBitmapFile(const QString& path);
// The picture's size, or an empty size when it cannot be read.
QSize GetBitmapFileSize(const QString& path);

// The pixels that differ from `transparent`, compared at the picture's own depth; an empty
// region when every pixel is transparent (or the depth is not compared).
QRegion CreateRegionFromBitmap(const CSkinBitmap& bitmap, SkinColour transparent);

// The picture at the rectangle's top-left corner, cut to the rectangle, never stretched.
void DrawBitmap(QPainter& painter, const CSkinBitmap& bitmap, const QRect& rect);
// The same, leaving out the pixels of `transparent`.
void DrawBitmapTransparent(QPainter& painter, const CSkinBitmap& bitmap, const QRect& rect,
                           SkinColour transparent);
// The picture at its own size, centred in the rectangle.
void DrawBitmapCentred(QPainter& painter, const CSkinBitmap& bitmap, const QRect& rect);
// What the window's client area shows (the window is brought up to date first).
SkinBitmapPtr CaptureClientArea(QWidget* window);

// The picture with the pixels of `transparent` made fully transparent (for drawing through a
// mask, built once per picture).
QImage MaskedImage(const CSkinBitmap& bitmap, SkinColour transparent);

QColor SkinColourToQColor(SkinColour colour);
QRect SkinRectToQRect(const SkinRect& rect);
SkinRect QRectToSkinRect(const QRect& rect);
