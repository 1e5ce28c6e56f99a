#include "controls/sheet_ctrl_ex.h"

#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace {

// The tab strip's height inside the tab control; pages start below it.
constexpr int kTabStrip = 21;

}  // namespace

CSheetCtrlEx::CSheetCtrlEx(QWidget* parent) : QWidget(parent), tabs_(new QTabBar(this)) {
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setFocusPolicy(Qt::TabFocus);
    connect(tabs_, &QTabBar::currentChanged, this, &CSheetCtrlEx::OnTabChanged);
}

CSheetCtrlEx::~CSheetCtrlEx() = default;

bool CSheetCtrlEx::AddPage(const QString& name, const QString& title, QWidget* page) {
    if (page == nullptr) {
        return false;
    }
    page->setParent(this);
    page->hide();
    pages_.emplace_back(page);
    names_.push_back(name);
    // Connected signals may ask for the page of the new tab, so the page is there first.
    laying_ = true;
    tabs_->addTab(title);
    laying_ = false;
    return true;
}

QWidget* CSheetCtrlEx::Page(int index) const {
    if (index < 0 || index >= PageCount()) {
        return nullptr;
    }
    return pages_[static_cast<size_t>(index)].data();
}

QString CSheetCtrlEx::PageName(int index) const {
    if (index < 0 || index >= PageCount()) {
        return {};
    }
    return names_[static_cast<size_t>(index)];
}

QWidget* CSheetCtrlEx::FindPage(const QString& name) const {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            return pages_[i].data();
        }
    }
    return nullptr;
}

QRect CSheetCtrlEx::PageRect() const {
    return QRect(layout_.left() + 1, layout_.top() + kTabStrip, std::max(0, layout_.right() - 6),
                 std::max(0, layout_.bottom() - 25));
}

void CSheetCtrlEx::ShowPage(int index) {
    // The layout rectangle keeps right and bottom as the sheet's width and height less 4.
    QRect tabArea(layout_.left(), layout_.top(), layout_.right() - layout_.left(),
                  layout_.bottom() - layout_.top());
    tabs_->setGeometry(tabArea.left(), tabArea.top(), tabArea.width(),
                       std::min(tabArea.height(), kTabStrip));
    tabs_->show();
    update();
    if (index < 0 || index >= PageCount()) {
        return;
    }
    QRect pageRect = PageRect();
    for (int i = 0; i < PageCount(); ++i) {
        QWidget* page = pages_[static_cast<size_t>(i)].data();
        if (page == nullptr) {
            continue;
        }
        if (i == index) {
            page->setGeometry(pageRect);
            page->raise();
            page->show();
        } else {
            page->hide();
        }
    }
    laying_ = true;
    tabs_->setCurrentIndex(index);
    laying_ = false;
}

void CSheetCtrlEx::OnTabChanged(int index) {
    if (laying_) {
        return;
    }
    // The clicked page stays the shown one when the sheet is laid out again later.
    currentPage_ = index;
    ShowPage(index);
}

void CSheetCtrlEx::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Stored as (left, top, right, bottom) in the platform's manner: right and bottom are
    // the width and height less four.
    layout_ = QRect(QPoint(2, 2), QPoint(width() - 4, height() - 4));
    ShowPage(currentPage_);
}

void CSheetCtrlEx::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ShowPage(currentPage_);
}

void CSheetCtrlEx::paintEvent(QPaintEvent*) {
    // The tab control's body: a frame under the tab strip around the pages.
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect =
        QRect(layout_.left(), layout_.top() + kTabStrip - 1, layout_.right() - layout_.left(),
              std::max(0, layout_.bottom() - layout_.top() - kTabStrip + 1));
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = tabs_->sizeHint();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}
