#pragma once

// Adds the trace map (kind 7, CMapCtrl) to the skin's control kind table. Calling it again
// changes nothing.
void RegisterMapControlKind();
