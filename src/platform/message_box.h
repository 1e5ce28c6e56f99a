#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>

#include "platform/win_types.h"

class QWidget;

// Button sets (low four bits of the style).
inline constexpr UINT MB_OK = 0x00;
inline constexpr UINT MB_OKCANCEL = 0x01;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x02;
inline constexpr UINT MB_YESNOCANCEL = 0x03;
inline constexpr UINT MB_YESNO = 0x04;
inline constexpr UINT MB_RETRYCANCEL = 0x05;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
// Default button.
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;

// Results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest {
    QWidget* parent = nullptr;
    QString text;
    QString caption;
    UINT style = MB_OK;
};

// Answers a message box instead of a person: returns the result the box would have given.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a modal message box with the style's buttons and icon and returns the ID* of the
// button pressed (IDCANCEL, or IDNO for a yes/no box, when the box is closed otherwise). An
// empty caption shows the application's name. The box is centred on the window of `parent`
// (of the application's main window when null), or on the screen while that is not shown.
int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT style);

// Where a window of `size` goes to be centred on the window of `owner`, or on the screen while
// that is not shown, kept on the screen (as the boxes are placed).
QPoint CentredOn(const QWidget* owner, const QSize& size);

// The application's name, for boxes whose caption is empty (the application object's name
// until set). The window captions show it nowhere else.
void SetDefaultMessageBoxCaption(const QString& caption);

// Installs a handler that answers every message box from now on (an empty handler brings
// the real boxes back) and returns the previous one. Tests answer boxes this way.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Makes ShowUserMessage of the window-less parts open a plain OK box with an information
// icon. The application calls it once at start, after the QApplication exists.
void InstallUserMessageBoxes();
