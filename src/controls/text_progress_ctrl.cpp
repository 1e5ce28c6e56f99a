/*
 * Paints a framed progress bar with text across it and answers the progress messages. event()
 * hands each window message to HandleMessage, which calls the same setters that code may call
 * directly. Fraction() feeds both the bar's width and the percentage, so the two agree. SetPos
 * clamps against the range held at that moment, so a new range must be set before a position that
 * needs it.
 */
#include "controls/text_progress_ctrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/picture_helpers.h"

namespace {

// The marker has its top byte set, so it cannot equal a 0x00BBGGRR colour. The palette is read on
// each call, so a changed one takes effect at the next paint.
QColor Resolve(uint32_t colour, QPalette::ColorRole role) {
    if (colour == kControlSystemColour) {
        return QApplication::palette().color(role);
    }
    return SkinColourToQColor(colour);
}

// Must match the two one-pixel rectangles that paintEvent draws as the edge.
constexpr int kFrame = 2;

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {}

intptr_t CTextProgressCtrl::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case PBM_SETRANGE: {
            // Minimum in the low word, maximum in the high one: 0x00C8000A sets 10 to 200.
            auto value = static_cast<uintptr_t>(lParam);
            return SetRange(static_cast<int>(value & 0xFFFF),
                            static_cast<int>((value >> 16) & 0xFFFF));
        }
        case PBM_SETPOS:
            return SetPos(static_cast<int>(wParam));
        case PBM_SHOWPERCENT:
            return SetShowPercent(wParam != 0) ? 1 : 0;
        default:
            return 0;
    }
}

intptr_t CTextProgressCtrl::SetRange(int minimum, int maximum) {
    // Only 16 bits of each limit fit: 0 to 100 comes back as 0x00640000.
    intptr_t previous = static_cast<intptr_t>(((static_cast<uint32_t>(max_) & 0xFFFF) << 16) |
                                              (static_cast<uint32_t>(min_) & 0xFFFF));
    min_ = minimum;
    max_ = maximum;
    update();
    return previous;
}

int CTextProgressCtrl::SetPos(int position) {
    int previous = pos_;
    pos_ = position;
    if (pos_ < min_) {
        pos_ = min_;
    }
    if (pos_ > max_) {
        pos_ = max_;
    }
    // Paints before returning, so progress shows even while the caller keeps the event loop
    // waiting.
    repaint();
    return previous;
}

bool CTextProgressCtrl::SetShowPercent(bool on) {
    bool previous = showPercent_;
    showPercent_ = on;
    repaint();
    return previous;
}

int CTextProgressCtrl::StepIt() {
    // SetPos stops it at the maximum instead of wrapping: 95 with a step of 10 gives 100 and
    // returns 95.
    return SetPos(pos_ + step_);
}

void CTextProgressCtrl::SetText(const QString& text) {
    text_ = text;
    update();
}

double CTextProgressCtrl::Fraction() const {
    // Avoids dividing by zero when the range is empty.
    if (min_ >= max_) {
        return 0.0;
    }
    return (static_cast<double>(pos_) - min_) / (static_cast<double>(max_) - min_);
}

QString CTextProgressCtrl::BarText() const {
    QString text = text_;
    if (showPercent_) {
        // Rounds to the nearest percent: 2 of 3 gives 66.67 + 0.5, cut to 67.
        text += QString::asprintf("%d%%", static_cast<int>(std::trunc(Fraction() * 100.0 + 0.5)));
    }
    return text;
}

QRect CTextProgressCtrl::Inner() const {
    return rect().adjusted(kFrame, kFrame, -kFrame, -kFrame);
}

int CTextProgressCtrl::BarWidth() const {
    return static_cast<int>(std::trunc(Inner().width() * Fraction()));
}

void CTextProgressCtrl::paintEvent(QPaintEvent* event) {
    if (min_ >= max_) {
        return;
    }
    QPainter painter(this);
    QPalette colours = QApplication::palette();
    painter.fillRect(event->rect(), colours.color(QPalette::Window));
    // A flat sunken edge: shadow outside, face inside.
    painter.setPen(colours.color(QPalette::Dark));
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(colours.color(QPalette::Button));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));

    QRect inner = Inner();
    QRect bar(inner.left(), inner.top(), BarWidth(), inner.height());
    // QRect::right() is the last pixel inside, so the back starts one further. At 30% of a
    // 100-pixel control, the bar covers 2 to 29 and the back 30 to 97.
    QRect back(bar.right() + 1, inner.top(), inner.width() - bar.width(), inner.height());
    painter.fillRect(bar, Resolve(barColour, QPalette::Highlight));
    painter.fillRect(back, Resolve(backColour, QPalette::Button));

    QString text = BarText();
    if (text.isEmpty()) {
        return;
    }
    painter.setFont(font());
    QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text);
    int x = inner.left() + (inner.width() - width) / 2;
    if (textAlign == kAlignLeft) {
        x = inner.left() + 2;
    } else if (textAlign == kAlignRight) {
        x = inner.right() + 1 - width - 3;
    }
    QRect textRect(x, inner.top(), width, inner.height());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // The same text is drawn twice at one place, clipped to each part, so a letter across the
    // bar's end changes colour midway.
    painter.setClipRect(bar);
    painter.setPen(Resolve(textBarColour, QPalette::Base));
    painter.drawText(textRect, flags, text);
    painter.setClipRect(back);
    painter.setPen(Resolve(textColour, QPalette::WindowText));
    painter.drawText(textRect, flags, text);
}

bool CTextProgressCtrl::event(QEvent* event) {
    if (CWindowMessage* message = CWindowMessage::From(event)) {
        message->result = HandleMessage(message->message, message->wParam, message->lParam);
        return true;
    }
    return QWidget::event(event);
}
