#pragma once

#include "skin/skin_dialog.h"

class CSkin;

// A page of a sheet: a skinned window built from a "page" element, sharing the skin of the
// window that holds the sheet, so that window finds the page's controls by name. Enter and
// Escape never close a page, and a page is never dragged: mouse presses and moves on it stay
// with it instead of reaching the holding window, whose drag area may lie under the page.
class CSkinPropPage : public CSkinDialog {
    Q_OBJECT
public:
    explicit CSkinPropPage(CSkin* skin);
    ~CSkinPropPage() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
