#pragma once

#include "skin/control_kind_table.h"

// The row of the trip timeline (kind 18, "timeline") in the control kind table. Its element:
//   "backcolor" (colour, default #1C2026), "transcolor" (present: the markers' and cursor's
//   pictures leave that colour out, default magenta), "gap" (pixels between trips, default 8);
//   children "bar" (under each trip), "segment" with "type" normal / event / parking, "marker"
//   with "type" braking / acceleration / cornering / event, and "cursor", each with "src".
// Every part is optional; what has no picture is drawn in a plain colour.
SkinControlKindRow TripTimelineRow();
