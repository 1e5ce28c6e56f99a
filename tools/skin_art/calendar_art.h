#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// The archive window and its calendar's pictures.

// A dark window titled "Archive" with the calendar's panel and the map's frame.
QImage ArchiveWindowBackground(int width, int height, const QRect& calendarRect,
                               const QRect& mapRect);
// Under a day that holds recordings (stretched to its cell).
QImage CalendarDriveDay(int width, int height, const QColor& backdrop);
// The corner mark of a day with an event recording, magenta around it.
QImage CalendarEventMark(int size, const QColor& backdrop);
// The frame of a chosen day, magenta inside.
QImage CalendarChosenDay(int width, int height, const QColor& backdrop);
// The arrow to the month before (or after), magenta around it.
QImage CalendarArrow(int size, bool previous, const QColor& backdrop);
