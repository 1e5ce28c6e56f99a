#pragma once

// Stores the three settings the external video decoder needs under the current user's
// "Software\GNU\ffdshow": multipleInstances = 0, isWhitelist = 0 and h264 = 1, replacing
// whatever was stored there. Called each time a player control is constructed.
void ApplyDecoderSettings();
