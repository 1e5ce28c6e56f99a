#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

// The windows of the password gate, by the names of their descriptions.
struct PasswordGateWindows {
    QString set;     // a first password, when none is stored
    QString auth;    // the password asked at every start
    QString change;  // a new password, reached from the asking window
};

// What one pass of the gate came to.
enum class PasswordGateAnswer {
    kGaveUp,  // the window was closed or cancelled
    kRight,   // the right password, or a first one set
    kWrong,   // a password that is not the stored one
};

// One pass of the gate over `signature`, the stored form of the password: with none stored it
// asks for a first one, else for the password (which may be changed there). A changed or
// upgraded signature is handed to `storeNow` at once, not at the close, which a crash or a kill
// never reaches. The windows open over `owner`.
PasswordGateAnswer AskPassword(const PasswordGateWindows& windows, std::u16string& signature,
                               const std::function<void()>& storeNow, QWidget* owner);
