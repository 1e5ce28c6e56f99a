#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

class QTabBar;

// A tabbed area whose tabs switch between pages; each page is a window of its own (a skinned
// page built from the description). The sheet owns its pages through Qt parenthood.
class CSheetCtrlEx : public QWidget {
    Q_OBJECT
public:
    explicit CSheetCtrlEx(QWidget* parent = nullptr);
    ~CSheetCtrlEx() override;

    // Appends a tab with the title; the page becomes a child of the sheet. False (and the page
    // left to the caller) when there is no page.
    bool AddPage(const QString& name, const QString& title, QWidget* page);
    // Lays out the tab control and shows the page at `index` (an index outside the pages
    // shows only the tab control) and hides the others.
    void ShowPage(int index);

    int PageCount() const { return static_cast<int>(pages_.size()); }
    QWidget* Page(int index) const;
    QString PageName(int index) const;
    // The page of that name, or null.
    QWidget* FindPage(const QString& name) const;
    int CurrentPage() const { return currentPage_; }
    QTabBar* TabControl() const { return tabs_; }
    QRect LayoutRect() const { return layout_; }
    // Where a shown page goes in the sheet.
    QRect PageRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTabChanged(int index);

    QTabBar* tabs_;
    std::vector<QPointer<QWidget>> pages_;  // children of the sheet; null once gone
    std::vector<QString> names_;
    int currentPage_ = 0;
    QRect layout_;
    bool laying_ = false;
};
