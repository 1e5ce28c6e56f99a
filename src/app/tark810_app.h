#pragma once

#include <QApplication>
#include <QIcon>

// The viewer application: it registers the skin's control kinds, routes the window-less
// parts' messages to message boxes and runs the main window modally; the process ends when
// the main window closes.
class CTARK810App : public QApplication {
    Q_OBJECT
public:
    CTARK810App(int& argc, char** argv);
    ~CTARK810App() override;

    // Runs the main window; false, as the process then ends. `startFailed` tells whether the
    // window stopped at a missing settings or skin description.
    bool InitInstance(bool* startFailed = nullptr);

    // Every control kind the viewer's skin descriptions use: the common controls, the player,
    // the G-sensor graph and speed gauge, and the trace map. Calling it again changes nothing.
    static void RegisterControlKinds();

    // The window icon: the one the desktop entry installs in the icon theme, else its picture
    // in the skin folder of `programFolder`; null when neither is there.
    static QIcon ApplicationIcon(const QString& programFolder);

    // Whether a window system is there to show windows on.
    static bool HasDisplay();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool iconSet_ = false;
};
