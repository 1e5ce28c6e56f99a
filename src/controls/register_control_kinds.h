#pragma once

// Adds the rows of the skinned controls to the control kind table: image buttons (kinds 0
// and 1), edit box (2), list (4), slider (6), sheet (9), trip timeline (18), progress bar
// (19) and calendar (20). Called once at start-up, before the first window is built; calling it
// again changes nothing.
void RegisterSkinControlKinds();
