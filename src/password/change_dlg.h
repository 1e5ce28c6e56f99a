#pragma once

#include <QString>
#include <string>

#include "skin/skin_dialog.h"

// Changes the password: the old one (when one is stored), the new one and its confirmation.
// On success it replaces the stored value itself.
class CChangeDlg : public CSkinDialog {
    Q_OBJECT
public:
    CChangeDlg(const QString& descriptionName, std::u16string* stored, QWidget* parent = nullptr);
    ~CChangeDlg() override;

protected:
    bool OnInitDialog() override;

private:
    void OnChange();
    void OnCancel();

    std::u16string* stored_;
    QString descriptionName_;
};
