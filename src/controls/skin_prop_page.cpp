#include "controls/skin_prop_page.h"

#include <QKeyEvent>
#include <QMouseEvent>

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

// The skinned window's handling (links, the page's own empty drag area) runs, and the event is
// then taken whatever it did: an ignored one would go on to the holder and drag it.
void CSkinPropPage::mousePressEvent(QMouseEvent* event) {
    CSkinDialog::mousePressEvent(event);
    event->accept();
}

void CSkinPropPage::mouseMoveEvent(QMouseEvent* event) {
    CSkinDialog::mouseMoveEvent(event);
    event->accept();
}

void CSkinPropPage::mouseReleaseEvent(QMouseEvent* event) {
    CSkinDialog::mouseReleaseEvent(event);
    event->accept();
}
