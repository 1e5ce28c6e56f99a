/*
 * Keeps a control's id as a dynamic property on the Qt object and packs it into the command sent
 * to the parent.
 */
#include "platform/control_id.h"

#include <QObject>
#include <QVariant>

#include "platform/message_numbers.h"
#include "platform/window_message.h"

namespace {

constexpr const char* kIdProperty = "tarkControlId";

}  // namespace

void SetDlgCtrlID(QObject* control, uint32_t id) {
    if (control != nullptr) {
        control->setProperty(kIdProperty, QVariant::fromValue<uint>(id));
    }
}

uint32_t GetDlgCtrlID(const QObject* control) {
    if (control == nullptr) {
        return 0;
    }
    return control->property(kIdProperty).toUInt();
}

void NotifyParentCommand(QObject* control, uint32_t code) {
    if (control == nullptr) {
        return;
    }
    // Id and code get 16 bits each: id 5 with EN_CHANGE (0x0300) travels as 0x03000005.
    SendMessage(control->parent(), WM_COMMAND, MakeWParam(GetDlgCtrlID(control), code),
                PointerToLParam(control));
}
