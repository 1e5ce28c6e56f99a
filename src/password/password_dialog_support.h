#pragma once

#include <QString>
#include <functional>
#include <initializer_list>
#include <string>

class CSkinDialog;

// What the three password windows share: loading their description with the common failure
// box, reading an edit box, and the one rejection message.

// Loads the window's description as every skinned window does (LoadSkinOrClose), then sets
// the window icon and gives the window its own taskbar entry.
bool LoadPasswordDialogSkin(CSkinDialog& dialog, const QString& descriptionName);

// The text of the edit box (kind 2) of that name; empty when there is none.
std::u16string ReadPasswordBox(const CSkinDialog& dialog, const QString& name);
// Empties the edit boxes of those names that exist (the window no longer needs the text).
void ClearPasswordBox(const CSkinDialog& dialog, const QString& name);

// The new password of "n_pw" when "c_pw" repeats it exactly; empty when either is empty or
// they differ.
std::u16string ReadConfirmedNewPassword(const CSkinDialog& dialog);

// What any password window does with the keyboard: the first of `fields` that the window has
// takes the keyboard focus whenever the window opens, and Enter in the window runs `confirm`
// (its OK button's action).
void SetUpPasswordKeys(CSkinDialog& dialog, std::initializer_list<const char*> fields,
                       std::function<void()> confirm);

// Makes the window the active one and gives the edit box of that name the keyboard, for a
// window that comes back from one it opened over itself.
void FocusPasswordBox(CSkinDialog& dialog, const QString& name);

// "check_string" with the caption "app_title" and an OK button; the window stays open.
void ShowPasswordRejection(CSkinDialog& dialog);
