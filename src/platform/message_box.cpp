#include "platform/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/user_message.h"
#include "platform/main_window.h"

// Where a box goes: the middle of its owner's window, or of the screen while the owner is not
// shown (the main window behind the password gate), kept on the screen.
QPoint CentredOn(const QWidget* owner, const QSize& size) {
    const QWidget* top = owner != nullptr ? owner->window() : nullptr;
    QScreen* screen = top != nullptr ? top->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    const QRect available = screen->availableGeometry();
    QRect box(QPoint(0, 0), size);
    // The owner's own rectangle: its frame's is not always known yet on a busy machine (it
    // then reads as a point at the window's corner), and the middle is nearly the same.
    box.moveCenter(top != nullptr && top->isVisible() ? top->geometry().center()
                                                      : available.center());
    box.moveLeft(std::clamp(box.left(), available.left(),
                            std::max(available.left(), available.right() + 1 - box.width())));
    box.moveTop(std::clamp(box.top(), available.top(),
                           std::max(available.top(), available.bottom() + 1 - box.height())));
    return box.topLeft();
}

namespace {

MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler;
    return handler;
}

QString& DefaultCaption() {
    static QString caption;
    return caption;
}

// A message box placed by the owner's window geometry itself. Qt's own placement goes by the
// owner's position as last mapped to the screen, which lags behind the window manager placing
// a new window: a box raised soon after its owner opened landed at the screen's corner.
//
// A box is a dialog of its owner: transient for it, of a fixed size, with a title and a close
// button only, so that it asks the window manager for neither minimising nor maximising. It is
// wide enough for its caption to show whole beside the title bar's buttons.
class CentredMessageBox : public QMessageBox {
public:
    explicit CentredMessageBox(QWidget* owner) : QMessageBox(owner) {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
    }

    // The width the caption needs in a title bar: its text in the bold title font, and room
    // for the window's icon and the buttons a window manager puts beside it.
    int CaptionWidth() const {
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        return QFontMetrics(font).horizontalAdvance(windowTitle()) + kTitleBarAllowance;
    }

protected:
    void showEvent(QShowEvent* event) override {
        // The box takes its final size here, before it reaches the screen.
        QMessageBox::showEvent(event);
        if (!event->spontaneous()) {
            if (width() < CaptionWidth()) {
                setFixedSize(CaptionWidth(), height());
            }
            move(CentredOn(parentWidget(), frameGeometry().size()));
        }
    }

private:
    // Icon, close button and margins, and a minimise and maximise button where a window
    // manager shows them all the same.
    static constexpr int kTitleBarAllowance = 120;
};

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
    // Every box has an owner whose dialog it is, where there is any window at all.
    QWidget* owner = request.parent != nullptr    ? request.parent
                     : AppMainWindow() != nullptr ? AppMainWindow()
                                                  : QApplication::activeWindow();
    CentredMessageBox box(owner);
    box.setIcon(IconOf(request.style));
    const QString& fallback = DefaultCaption();
    box.setWindowTitle(!request.caption.isEmpty() ? request.caption
                       : !fallback.isEmpty()      ? fallback
                                                  : QApplication::applicationName());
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

void SetDefaultMessageBoxCaption(const QString& caption) {
    DefaultCaption() = caption;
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
