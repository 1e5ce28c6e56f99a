#pragma once

#include <QString>
#include <string>

#include "skin/skin_dialog.h"

// Asks for the password at start-up; offers to change it first. The caller checks the entered
// password against the stored value (a salted hash cannot be compared as text).
class CAuthDlg : public CSkinDialog {
    Q_OBJECT
public:
    // `stored` is the main window's stored password value; the change window may replace it.
    CAuthDlg(const QString& descriptionName, std::u16string* stored, QWidget* parent = nullptr);
    ~CAuthDlg() override;

    void SetChangeDescription(const QString& name) { changeDescription_ = name; }

    // After IDOK: the password as entered. The caller checks it and wipes it
    // (CheckPasswordAndUpgrade does both); it is wiped with the window otherwise.
    std::u16string& EnteredPassword() { return entered_; }

protected:
    bool OnInitDialog() override;

private:
    void OnOk();
    void OnChange();
    void OnCancel();

    std::u16string* stored_;
    QString descriptionName_;
    std::u16string entered_;
    QString changeDescription_;
};
