#pragma once

#include <QDateTimeEdit>

struct SYSTEMTIME;

// The date picker (short date) and time picker of the skinned windows. Every change the user
// makes is reported to the parent as WM_NOTIFY with DTN_DATETIMECHANGE and the new value;
// values set through SetSystemTime are not reported, as the owner knows them already.
class CSkinDateTimePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    enum class Mode { Date, Time };
    CSkinDateTimePicker(Mode mode, QWidget* parent = nullptr);

    Mode PickerMode() const { return mode_; }
    void SetSystemTime(const QDateTime& value);
    SYSTEMTIME GetSystemTime() const;

    static SYSTEMTIME ToSystemTime(const QDateTime& value);

private:
    void ReportChange(const QDateTime& value);

    Mode mode_;
    bool setting_ = false;
};
