/*
 * Couples a line edit with an up-down button and works as one control towards the parent window.
 * User edits, SetText, SetValue and spin steps all end in the line edit's text, and its
 * textChanged signal is the single source of the EN_CHANGE command. The number is not stored apart
 * from that text, so a spin step parses the text, applies the delta and writes the result back.
 * Layout places both children and runs again on resize, on show and when numeric mode is switched.
 */
#include "controls/edit_ex.h"

#include <QLineEdit>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QShowEvent>
#include <limits>

#include "controls/spin_button_ctrl.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/notify_records.h"
#include "platform/window_message.h"

namespace {

// Lets an edit mask its text with the character the description chose.
class MaskCharacterStyle : public QProxyStyle {
public:
    // QWidget::setStyle takes no ownership, so the owner given here deletes the style in the end.
    MaskCharacterStyle(QChar mask, QObject* owner) : mask_(mask) { setParent(owner); }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) {
            return mask_.unicode();
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar mask_;
};

}  // namespace

CEditEx::CEditEx(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), spin_(new CSpinButtonCtrl(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusProxy(edit_);
    edit_->setFrame(false);
    spin_->SetBuddy(edit_);
    spin_->hide();
    // textChanged also fires for changes made by code, so SetText, SetValue and spin steps notify
    // the parent as typing does. The parent is looked up at each change, so a later reparenting is
    // respected.
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        QWidget* owner = parentWidget();
        if (owner != nullptr) {
            PostMessage(owner, WM_COMMAND, MakeWParam(GetDlgCtrlID(this), EN_CHANGE),
                        PointerToLParam(this));
        }
    });
}

CEditEx::~CEditEx() = default;

// Both limits are inclusive and start at 0, so until this is called only 0 passes the checks in
// SetValue and OnSpinDelta. Text already in the edit is not checked again.
void CEditEx::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void CEditEx::SetSpinOn(bool on) {
    spinOn_ = on;
    Layout();
}

void CEditEx::SetValue(int number) {
    if (!spinOn_ || number < minimum_ || number > maximum_) {
        return;
    }
    edit_->setText(QString::asprintf("%d", number));
}

void CEditEx::SetText(const QString& text) {
    edit_->setText(text);
}

QString CEditEx::Text() const {
    return edit_->text();
}

void CEditEx::SetReadOnly(bool on) {
    edit_->setReadOnly(on);
}

bool CEditEx::ReadOnly() const {
    return edit_->isReadOnly();
}

void CEditEx::SetPasswordChar(QChar mask) {
    passwordChar_ = mask;
    // Only the echo mode changes here; the mask style stays installed until the next mask replaces
    // it or the container goes.
    if (mask.isNull()) {
        edit_->setEchoMode(QLineEdit::Normal);
        return;
    }
    // The new style is in place before the old one goes, so the edit never holds a dead one.
    QProxyStyle* previous = maskStyle_;
    maskStyle_ = new MaskCharacterStyle(mask, this);
    edit_->setStyle(maskStyle_);
    delete previous;
    edit_->setEchoMode(QLineEdit::Password);
}

void CEditEx::SetLimitText(int maximumCharacters) {
    // 0 means no limit of our own, as for the platform's edit.
    edit_->setMaxLength(maximumCharacters > 0 ? maximumCharacters : 32767);
}

void CEditEx::SetTextAlignment(Qt::Alignment align) {
    edit_->setAlignment(align | Qt::AlignVCenter);
}

void CEditEx::SetBorder(bool on) {
    edit_->setFrame(on);
}

// Empty text or text without leading digits gives 0, " -12x" gives -12, and numbers outside int
// are clamped to its limits.
int CEditEx::ParseNumber(const QString& text) {
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                     text[i] == u'\v' || text[i] == u'\f')) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
        // Saturate instead of overflowing on an absurdly long number.
        if (value < static_cast<long long>(std::numeric_limits<int>::max()) + 1) {
            // The check lets in values up to 2147483647, so the largest result is 21474836479, far
            // inside long long. Later digits are skipped but still consumed.
            value = value * 10 + (text[i].unicode() - u'0');
        }
        ++i;
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

// The delta is subtracted: with text "5", a delta of -1 gives 6. A result outside the range leaves
// the text as it was. The sum is done in long long because the parsed number may already be at an
// int limit.
void CEditEx::OnSpinDelta(int delta) {
    long long next = static_cast<long long>(ParseNumber(edit_->text())) - delta;
    if (next >= minimum_ && next <= maximum_) {
        edit_->setText(QString::asprintf("%d", static_cast<int>(next)));
    }
}

void CEditEx::Layout() {
    int w = width();
    int h = height();
    editRect_ = QRect(0, 0, w, h);
    // The button is a square as high as the control: at 100 by 20 it starts at x 80 and the edit
    // keeps a width of 80. editRect_ still holds the full area.
    spinRect_ = QRect(w - h, 0, h, h);
    QRect edit = editRect_;
    if (spinOn_) {
        edit.setWidth(std::max(0, w - spinRect_.width()));
        spin_->setGeometry(spinRect_);
        spin_->raise();
        spin_->show();
    } else {
        spin_->hide();
    }
    edit_->setGeometry(edit);
    edit_->raise();
    edit_->show();
}

void CEditEx::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CEditEx::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Layout();
}

bool CEditEx::event(QEvent* event) {
    if (CWindowMessage* message = CWindowMessage::From(event)) {
        if (message->message == WM_NOTIFY) {
            const auto* header = LParamToPointer<const NMHDR>(message->lParam);
            if (header != nullptr && header->hwndFrom == spin_ && header->code == UDN_DELTAPOS) {
                // The cast relies on NMUPDOWN starting with its NMHDR, and is valid only once the
                // code is known to be UDN_DELTAPOS.
                const auto* step = reinterpret_cast<const NMUPDOWN*>(header);
                OnSpinDelta(step->iDelta);
                message->result = 0;
                return true;
            }
        }
        // Other window messages are answered with 0 and end here, without reaching QWidget::event.
        message->result = 0;
        return true;
    }
    return QWidget::event(event);
}
