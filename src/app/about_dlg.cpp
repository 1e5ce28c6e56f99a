/*
 * Shows the build's version in a skinned window. OnInitDialog must load the skin before anything
 * else, since the label's words and the controls it fills and binds come from that description.
 */
#include "app/about_dlg.h"

#include <QLabel>

#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/control_kind_table.h"
#include "skin/load_skin_or_close.h"

QString ViewerVersion() {
    return QStringLiteral(TARK_VERSION);
}

CAboutDlg::CAboutDlg(const QString& descriptionName, const QString& version, QWidget* parent)
    : CSkinDialog(kSkinTemplateId, parent), descriptionName_(descriptionName), version_(version) {}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::VersionLine() const {
    const CSkinText* label = Skin()->Items().FindText(QStringLiteral("version_text"));
    if (label == nullptr) {
        return QString();
    }
    return QStringLiteral("%1 %2").arg(label->text, version_);
}

bool CAboutDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    // Without a skin there is nothing to fill or bind, so the failure is passed on here.
    if (!LoadSkinOrClose(*this, descriptionName_)) {
        return false;
    }
    // The cast gives null for anything but a QLabel, and the window then opens without a version.
    if (auto* text = qobject_cast<QLabel*>(FindControl(kSkinStatic, QStringLiteral("version")))) {
        text->setText(VersionLine());
    }
    BindEvent(QStringLiteral("close"), kSkinImgButton, kSkinEventClick, this, &CAboutDlg::OnClose);
    return true;
}

void CAboutDlg::OnClose() {
    done(IDCANCEL);
}
