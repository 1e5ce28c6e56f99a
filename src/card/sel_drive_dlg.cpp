/*
 * Builds a small modal picker from plain Qt widgets and reports the chosen row by number. The
 * entries collected beforehand go into the drop-down list at the first show event, when the skin's
 * texts also replace the built-in ones. After that, selection changes are copied into the stored
 * index, which the caller reads once the dialog has ended. Entries and skin must be set before the
 * first show, since later ones are not picked up.
 */
#include "card/sel_drive_dlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/message_box.h"
#include "skin/skin.h"

CSelDriveDlg::CSelDriveDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select removable drive"));
    setModal(true);
    driveList_ = new QComboBox(this);
    driveList_->setObjectName(QStringLiteral("drive_list"));
    driveList_->setEditable(false);
    driveList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    driveList_->setMinimumWidth(230);
    ok_ = new QPushButton(QString::fromUtf8("확인"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QString::fromUtf8("취소"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(driveList_);
    layout->addLayout(buttons);

    connect(ok_, &QPushButton::clicked, this, &CSelDriveDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CSelDriveDlg::reject);
    connect(driveList_, &QComboBox::currentIndexChanged, this, &CSelDriveDlg::OnSelChange);
}

CSelDriveDlg::~CSelDriveDlg() = default;

void CSelDriveDlg::showEvent(QShowEvent* event) {
    // A dialog can be shown more than once; the flag keeps the entries from being added twice.
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CSelDriveDlg::OnInitDialog() {
    driveList_->addItems(drives_);
    if (!drives_.isEmpty()) {
        driveList_->setCurrentIndex(0);
        // Set directly, because setCurrentIndex() emits no signal when row 0 is already current.
        // With no entries the index stays -1.
        selected_ = 0;
    }
    if (skin_ == nullptr) {
        return;
    }
    const QString title = skin_->FindText(QStringLiteral("sel_drive_title"));
    if (!title.isEmpty()) {
        setWindowTitle(title);
    }
    const QString ok = skin_->FindText(QStringLiteral("sel_drive_ok"));
    if (!ok.isEmpty()) {
        ok_->setText(ok);
    }
    const QString cancel = skin_->FindText(QStringLiteral("sel_drive_cancel"));
    if (!cancel.isEmpty()) {
        cancel_->setText(cancel);
    }
}

void CSelDriveDlg::OnSelChange(int index) {
    if (initialised_) {
        selected_ = index;
    }
}

void CSelDriveDlg::accept() {
    done(IDOK);
}

// Escape and the window's close button also arrive here through QDialog.
void CSelDriveDlg::reject() {
    done(IDCANCEL);
}
