#include "controls/skin_prop_page.h"

#include <QKeyEvent>

CSkinPropPage::CSkinPropPage(CSkin* skin) : CSkinDialog(skin) {}

CSkinPropPage::~CSkinPropPage() = default;

void CSkinPropPage::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // A dialog would press its default button or close; a page is part of its window.
            event->accept();
            return;
        default:
            CSkinDialog::keyPressEvent(event);
    }
}
