#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

#include "foundation/user_message.h"
#include "platform/main_window.h"

namespace {

MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler;
    return handler;
}

struct ButtonChoice {
    QMessageBox::StandardButton button;
    int result;
};

std::vector<ButtonChoice> ButtonsOf(UINT style) {
    switch (style & 0x0Fu) {
        case MB_OKCANCEL:
            return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        case MB_ABORTRETRYIGNORE:
            return {{QMessageBox::Abort, IDABORT},
                    {QMessageBox::Retry, IDRETRY},
                    {QMessageBox::Ignore, IDIGNORE}};
        case MB_YESNOCANCEL:
            return {{QMessageBox::Yes, IDYES},
                    {QMessageBox::No, IDNO},
                    {QMessageBox::Cancel, IDCANCEL}};
        case MB_YESNO:
            return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        case MB_RETRYCANCEL:
            return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        default:
            return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(UINT style) {
    switch (style & 0xF0u) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Closing the box without a button gives what Escape would: Cancel where there is one, No
// for a yes/no box, otherwise the only button's result.
int ClosedResult(const std::vector<ButtonChoice>& buttons) {
    for (const ButtonChoice& choice : buttons) {
        if (choice.result == IDCANCEL) {
            return IDCANCEL;
        }
    }
    for (const ButtonChoice& choice : buttons) {
        if (choice.result == IDNO) {
            return IDNO;
        }
    }
    return buttons.size() == 1 ? buttons.front().result : IDCANCEL;
}

int ShowRealBox(const MessageBoxRequest& request) {
    if (QApplication::instance() == nullptr) {
        return IDCANCEL;
    }
    QWidget* owner = request.parent != nullptr ? request.parent : AppMainWindow();
    QMessageBox box(owner);
    box.setIcon(IconOf(request.style));
    box.setWindowTitle(request.caption.isEmpty() ? QApplication::applicationDisplayName()
                                                 : request.caption);
    box.setText(request.text);
    const std::vector<ButtonChoice> buttons = ButtonsOf(request.style);
    QMessageBox::StandardButtons set;
    for (const ButtonChoice& choice : buttons) {
        set |= choice.button;
    }
    box.setStandardButtons(set);
    const size_t defaultIndex = (request.style >> 8) & 0x0Fu;
    if (defaultIndex < buttons.size()) {
        box.setDefaultButton(buttons[defaultIndex].button);
    }
    // A box raised inside a long command still wants an answer: the pointer is an arrow over it,
    // and the command's wait cursor comes back when the box goes.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    box.exec();
    if (waiting) {
        QApplication::restoreOverrideCursor();
    }
    QAbstractButton* clicked = box.clickedButton();
    for (const ButtonChoice& choice : buttons) {
        if (clicked != nullptr && box.button(choice.button) == clicked) {
            return choice.result;
        }
    }
    return ClosedResult(buttons);
}

}  // namespace

int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT style) {
    MessageBoxRequest request{parent, text, caption, style};
    // A copy, so a handler that installs another handler does not destroy itself mid-call.
    MessageBoxHandler handler = CurrentHandler();
    if (handler) {
        return handler(request);
    }
    return ShowRealBox(request);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return std::exchange(CurrentHandler(), std::move(handler));
}

void InstallUserMessageBoxes() {
    SetUserMessageHandler([](const UserMessage& message) {
        MessageBox(nullptr, QString::fromStdU16String(message.text),
                   QString::fromStdU16String(message.caption), MB_OK | MB_ICONINFORMATION);
    });
}
