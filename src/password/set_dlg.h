#pragma once

#include <QString>
#include <string>

#include "skin/skin_dialog.h"

// Asks for the first password when none is stored: a new password and its confirmation.
class CSetDlg : public CSkinDialog {
    Q_OBJECT
public:
    explicit CSetDlg(const QString& descriptionName, QWidget* parent = nullptr);
    ~CSetDlg() override;

    // After IDOK: the stored form of the new password, for the caller to keep.
    const std::u16string& NewSignature() const { return newSignature_; }

protected:
    bool OnInitDialog() override;

private:
    void OnOk();
    void OnCancel();

    QString descriptionName_;
    std::u16string newSignature_;
};
