/*
 * Loads a window's skin and, on failure, reports the error and queues the window's close.
 */
#include "skin/load_skin_or_close.h"

#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/skin_dialog.h"

const char* const kWindowDescriptionFailureText =
    "Fail to load skin xml file.\nReinstall program, please.";

bool LoadSkinOrClose(CSkinDialog& window, const QString& descriptionName) {
    if (window.LoadSkin(descriptionName)) {
        return true;
    }
    MessageBox(&window, QString::fromLatin1(kWindowDescriptionFailureText), QStringLiteral("Error"),
               MB_ICONERROR);
    // Comes after the box, which uses the window as its parent and so needs it alive.
    PostMessage(&window, WM_CLOSE);
    return false;
}
