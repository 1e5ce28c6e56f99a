#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class CSkin;
class QComboBox;
class QPushButton;

// The small plain dialog in which the user picks the card to format from a drop-down list.
// The caller sets the skin (for the texts), appends the entries, runs it modally (IDOK or
// IDCANCEL) and after IDOK takes its own entry at SelectedIndex().
class CSelDriveDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 131;
    static constexpr int kDriveListId = 1012;

    explicit CSelDriveDlg(QWidget* parent = nullptr);
    ~CSelDriveDlg() override;

    void SetSkin(CSkin* skin) { skin_ = skin; }
    void AddDrive(const QString& text) { drives_.append(text); }
    // -1 before the dialog opens, then the list's selection.
    int SelectedIndex() const { return selected_; }

    QComboBox* DriveList() const { return driveList_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

public slots:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    void OnSelChange(int index);

    CSkin* skin_ = nullptr;
    int selected_ = -1;
    QStringList drives_;
    QComboBox* driveList_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool initialised_ = false;
};
