#pragma once

#include <QString>

class CSkinDialog;

// The box of a window whose description cannot be loaded: the skin is damaged or incomplete,
// which only installing the program again mends.
extern const char* const kWindowDescriptionFailureText;

// Loads the window's description as its OnInitDialog does first. When that fails, the window
// shows the fixed error box and posts itself a close request, so that it closes (or its exec
// ends) without the user having to do anything; false then.
bool LoadSkinOrClose(CSkinDialog& window, const QString& descriptionName);
