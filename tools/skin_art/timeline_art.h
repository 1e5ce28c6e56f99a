#pragma once

#include <QColor>
#include <QImage>

// Pictures of the trip timeline: the bar under a trip, the segment of a recording by kind
// (0 normal, 1 event, 2 parking; stretched along the bar), the markers of the moments by kind
// (0 braking, 1 acceleration, 2 cornering, 3 event; drawn at their size above the bar) and the
// position cursor, all over `backdrop`, with magenta around the markers and the cursor.
QImage TimelineBar(int height, const QColor& backdrop);
QImage TimelineSegment(int kind, int height, const QColor& backdrop);
QImage TimelineMarker(int kind, const QColor& backdrop);
QImage TimelineCursor(int height, const QColor& backdrop);
