#pragma once

#include <QApplication>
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
