#pragma once

#include <QApplication>
#include <QIcon>

// The viewer's application object: its name and the boxes' caption, and the window icon looked
// up once the first window is painted. The font configuration is read beside its construction
// (font_warm_up.h).
class CViewerApplication : public QApplication {
    Q_OBJECT
public:
    CViewerApplication(int& argc, char** argv);
    ~CViewerApplication() override;

    // The window icon: the one the desktop entry installs in the icon theme, else its picture
    // in the skin folder of `programFolder`; null when neither is there.
    static QIcon ApplicationIcon(const QString& programFolder);

    // Whether a window system is there to show windows on.
    static bool HasDisplay();

    // The caption of boxes that name none: the viewer's name. The constructor sets it; a
    // module with a copy of the message boxes of its own sets it there too.
    static void SetBoxCaption();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool iconSet_ = false;
};
