/*
 * Formats the target on a worker thread while a modal dialog shows the percentage. The first show
 * event starts the worker; each progress call queues an update to the window's thread and waits
 * for it, and the final outcome comes back as a posted message that ends the dialog. The mutex
 * guards closing_, result_ and the flag of each pending update, whereas running_ belongs to the
 * window's thread. The target must be set before the dialog is shown, since the worker reads it
 * without the lock.
 */
#include "card/format_dlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <memory>

#include "card/sleep_inhibitor.h"
#include "controls/text_progress_ctrl.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/skin.h"

namespace {

bool IsEndingKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
           key == Qt::Key_Space;
}

}  // namespace

CFormatDlg::CFormatDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setModal(true);
    setFocusPolicy(Qt::StrongFocus);
    // Leaves a margin of 11 on every side of the bar: 11 + 280 + 11 = 302 and 11 + 28 + 11 = 50.
    setFixedSize(302, 50);
    progress_ = new CTextProgressCtrl(this);
    progress_->setObjectName(QStringLiteral("format_progress"));
    progress_->setGeometry(11, 11, 280, 28);
}

// Setting closing_ and waking the worker must come before join(): the worker may be waiting for an
// update that this thread, blocked here, can no longer run.
CFormatDlg::~CFormatDlg() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void CFormatDlg::SetTarget(const std::string& path, std::optional<DeviceIdentity> identity) {
    target_ = path;
    identity_ = identity;
}

// Until the worker has stored its outcome this returns a default result, with code kCannotOpen and
// started false.
FatFormatResult CFormatDlg::Result() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

void CFormatDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, and assigning a new thread over one not yet joined
    // would terminate the program.
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
}

void CFormatDlg::OnInitDialog() {
    if (skin_ != nullptr) {
        const QString title = skin_->FindText(QStringLiteral("format_dlg_title"));
        if (!title.isEmpty()) {
            setWindowTitle(title);
        }
    }
    SendMessage(progress_, PBM_SETRANGE, 0, static_cast<LPARAM>(MakeWParam(0, 100)));
    SendMessage(progress_, PBM_SHOWPERCENT, 1);
    if (skin_ != nullptr) {
        const QString text = skin_->FindText(QStringLiteral("formatting_txt"));
        if (!text.isEmpty()) {
            progress_->SetText(text);
        }
    }
    setFocus();
    running_ = true;
    // There is no unprivileged way to raise a thread's priority here; the format is bound by
    // the card's speed anyway.
    worker_ = std::thread(&CFormatDlg::WorkerMain, this);
}

void CFormatDlg::WorkerMain() {
    FatFormatOptions options;
    options.expected = identity_;
    // Stays false when the target cannot be opened, because the done callback is then not called.
    bool success = false;
    FatFormatResult result;
    {
        CSleepInhibitor keepAwake(QStringLiteral("Formatting a memory card"));
        result = FormatFat32(
            target_, options, [this](int percent) { return SetProgressFromWorker(percent); },
            [this, &success](bool ok) {
                SetProgressFromWorker(100);
                success = ok;
            });
    }
    bool closing = false;
    {
        // The outcome is stored before the done message is posted, so Result() is complete by the
        // time exec() returns.
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        closing = closing_;
    }
    // A format that could not start ends the dialog as a failure too.
    if (!closing) {
        PostMessage(this, kFormatDoneMessage, success ? 1 : 0, 0);
    }
}

bool CFormatDlg::SetProgressFromWorker(int percent) {
    struct Pending {
        bool ran = false;
    };
    // Shared between the worker and the queued update, as the worker may stop waiting while the
    // update is still in the queue.
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_) {
            return false;
        }
    }
    // Queued to this dialog: dropped with it, never run after it is gone.
    QMetaObject::invokeMethod(
        this,
        [this, percent, pending] {
            SendMessage(progress_, PBM_SETPOS, static_cast<WPARAM>(percent));
            {
                // Changing the flag under the mutex keeps the wake-up from falling between the
                // worker's test and its sleep.
                std::lock_guard<std::mutex> lock(mutex_);
                pending->ran = true;
            }
            wake_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return pending->ran || closing_; });
    // False goes back through the progress callback and makes the formatter stop.
    return !closing_;
}

bool CFormatDlg::event(QEvent* event) {
    if (CWindowMessage* message = CWindowMessage::From(event)) {
        if (message->message == kFormatDoneMessage) {
            OnFormatDone(message->wParam != 0);
            return true;
        }
    }
    // Accepting the override event keeps a matching shortcut from firing; the key press that
    // follows is then swallowed here as well.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        if (IsEndingKey(static_cast<QKeyEvent*>(event)->key())) {
            // Taken here so that neither the dialog's default handling nor a shortcut of
            // another window ends or disturbs the format.
            event->accept();
            return true;
        }
    }
    return QDialog::event(event);
}

void CFormatDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEndingKey(event->key())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CFormatDlg::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CFormatDlg::reject() {
    if (running_) {
        return;
    }
    done(IDCANCEL);
}

void CFormatDlg::OnFormatDone(bool success) {
    // Cleared first, since closeEvent() and reject() hold the dialog open as long as it is set.
    running_ = false;
    done(success ? IDOK : IDCANCEL);
}
