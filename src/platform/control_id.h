#pragma once

#include <cstdint>

class QObject;

// A control window's id, which it puts in the notifications it sends to its parent. Kept on
// the Qt object itself so that any window can read the id of any control.
void SetDlgCtrlID(QObject* control, uint32_t id);
// 0 when the control has no id.
uint32_t GetDlgCtrlID(const QObject* control);

// Sends WM_COMMAND (id, code) with the control as lParam to the control's parent window; the
// usual way a control reports a click or a change.
void NotifyParentCommand(QObject* control, uint32_t code);
