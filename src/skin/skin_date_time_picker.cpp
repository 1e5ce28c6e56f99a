/*
 * Wraps Qt's date and time editor as a picker that tells its parent about changes through a
 * notification record. Each dateTimeChanged signal runs ReportChange, which converts the value
 * with ToSystemTime and sends it on, unless SetSystemTime has raised setting_.
 */
#include "skin/skin_date_time_picker.h"

#include <QLocale>

#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/notify_records.h"
#include "platform/window_message.h"

CSkinDateTimePicker::CSkinDateTimePicker(Mode mode, QWidget* parent)
    : QDateTimeEdit(QDateTime::currentDateTime(), parent), mode_(mode) {
    if (mode_ == Mode::Date) {
        setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        setCalendarPopup(true);
    } else {
        setDisplayFormat(QStringLiteral("HH:mm:ss"));
    }
    connect(this, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime& value) { ReportChange(value); });
}

void CSkinDateTimePicker::SetSystemTime(const QDateTime& value) {
    // The signal fires inside setDateTime, so the flag must be up before that call and down after
    // it.
    setting_ = true;
    setDateTime(value);
    setting_ = false;
}

SYSTEMTIME CSkinDateTimePicker::GetSystemTime() const {
    return ToSystemTime(dateTime());
}

SYSTEMTIME CSkinDateTimePicker::ToSystemTime(const QDateTime& value) {
    SYSTEMTIME st;
    const QDate date = value.date();
    const QTime time = value.time();
    st.wYear = static_cast<uint16_t>(date.year());
    st.wMonth = static_cast<uint16_t>(date.month());
    // Qt counts Monday as 1 to Sunday as 7, SYSTEMTIME counts from Sunday as 0: 7 % 7 gives 0, and
    // Wednesday stays 3.
    st.wDayOfWeek = static_cast<uint16_t>(date.dayOfWeek() % 7);
    st.wDay = static_cast<uint16_t>(date.day());
    st.wHour = static_cast<uint16_t>(time.hour());
    st.wMinute = static_cast<uint16_t>(time.minute());
    st.wSecond = static_cast<uint16_t>(time.second());
    st.wMilliseconds = static_cast<uint16_t>(time.msec());
    return st;
}

void CSkinDateTimePicker::ReportChange(const QDateTime& value) {
    if (setting_) {
        return;
    }
    NMDATETIMECHANGE change;
    change.hdr.hwndFrom = this;
    change.hdr.idFrom = GetDlgCtrlID(this);
    change.hdr.code = DTN_DATETIMECHANGE;
    change.dwFlags = GDT_VALID;
    change.st = ToSystemTime(value);
    // The record is a local, so the address sent here is good only until this method returns.
    SendMessage(parent(), WM_NOTIFY, change.hdr.idFrom, PointerToLParam(&change));
}
