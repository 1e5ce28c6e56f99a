#pragma once

// Reading the font configuration (some fifty files) and its caches is the longest single step
// before the first window can draw its text, and it needs neither the window system nor Qt. The
// warm-up reads it on a thread of its own while the application object connects to the display
// and loads its platform plug-in; Qt's font database then finds the configuration loaded.

// Starts the reading; calling it again changes nothing.
void StartFontWarmUp();

// Waits until the configuration is read (at once when it already is, or was never started).
void FinishFontWarmUp();
