#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "controls/edit_ex.h"
#include "platform/control_id.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"

// Answers the first start's password window of the viewer window the benchmark starts, as a
// person would: the same password in every field, then "ok".
inline void AnswerPasswordWindows() {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        auto* dialog = dynamic_cast<CSkinDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog->Skin() == nullptr) {
            return;
        }
        for (const char* name : {"n_pw", "c_pw", "pw"}) {
            if (auto* edit = qobject_cast<CEditEx*>(dialog->FindControl(kSkinEditBox, name))) {
                edit->SetText(QStringLiteral("bench"));
            }
        }
        const uint32_t id = dialog->Skin()->FindControlId(kSkinImgButton, QStringLiteral("ok"));
        SendMessage(dialog, WM_COMMAND, MakeWParam(id, BN_CLICKED),
                    PointerToLParam(dialog->FindControl(kSkinImgButton, QStringLiteral("ok"))));
        timer->deleteLater();
    });
    timer->start(5);
}

// The viewer's program folder: the built settings description, skin pack and pictures, and
// settings in a folder of their own.
class BenchProgram {
public:
    BenchProgram() {
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        const QString bin = QCoreApplication::applicationDirPath();
        ok_ = QFile::copy(bin + QStringLiteral("/tark810.vrk"),
                          dir_.path() + QStringLiteral("/tark810.vrk")) &&
              QFile::link(bin + QStringLiteral("/skin"), dir_.path() + QStringLiteral("/skin"));
        QFile settings(Executable() + QStringLiteral(".xml"));
        QFile source(bin + QStringLiteral("/tark810.xml"));
        ok_ = ok_ && source.open(QIODevice::ReadOnly) && settings.open(QIODevice::WriteOnly);
        if (ok_) {
            settings.write(source.readAll());
        }
    }
    bool Ok() const { return ok_; }
    QString Executable() const { return dir_.path() + QStringLiteral("/tark810"); }

private:
    QTemporaryDir config_;
    QTemporaryDir dir_;
    bool ok_ = false;
};
