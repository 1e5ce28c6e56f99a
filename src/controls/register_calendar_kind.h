#pragma once

#include "skin/control_kind_table.h"

// The row of the calendar (kind 20, "calendar") in the control kind table. Its element:
//   colours "backcolor", "textcolor", "othercolor" (days of the months before and after),
//   "drivecolor" (a day with recordings), "eventcolor" (the mark of a day with an event
//   recording), "chosencolor" (the frame of a chosen day); "transcolor" (present: the event
//   mark's and the arrows' pictures leave that colour out, default magenta); "months" (twelve
//   names, comma-separated) and "weekdays" (seven, from Monday); children "back", "day" with
//   "type" drive / event / chosen, "prev" and "next", each with "src".
// Every part is optional; what has no picture is drawn in a plain colour.
SkinControlKindRow CalendarRow();
