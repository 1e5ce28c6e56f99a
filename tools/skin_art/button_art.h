#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <array>

#include "glyphs.h"

// The four pictures of an image button, in the order of its states: normal, hover, click
// (also the checked look of a check button), disable.
using ButtonStates = std::array<QImage, 4>;

// Writes NAME_normal.bmp, NAME_hover.bmp, NAME_click.bmp and NAME_disable.bmp into the folder.
bool WriteButton(const QString& folder, const QString& name, const ButtonStates& states);

enum class IconShape { Circle, Rounded };

// An icon on the window's own colour that lights up under the pointer.
ButtonStates IconButton(int width, int height, Glyph glyph, const QColor& backdrop, IconShape shape,
                        double glyphSize);

// The same, turning red under the pointer: the close button of a window.
ButtonStates CloseButton(int width, int height, const QColor& backdrop);

// A round button filled with the accent colour (play and pause).
ButtonStates AccentRoundButton(int size, Glyph glyph, const QColor& backdrop);

// A labelled button. Primary buttons are filled with the accent colour.
ButtonStates TextButton(int width, int height, const QString& label, bool primary,
                        const QColor& backdrop, bool onDark, const Glyph* glyph = nullptr);

// A tab of the main window's side panel: its click (checked) look carries the accent bar.
ButtonStates TabButton(int width, int height, const QString& label, Glyph glyph,
                       const QColor& backdrop);

// One half of a two-part switch on a light window body; `left` rounds its left corners.
ButtonStates SegmentButton(int width, int height, const QString& label, bool left,
                           const QColor& backdrop);
