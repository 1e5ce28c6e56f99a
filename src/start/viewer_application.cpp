#include "start/viewer_application.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QTimer>
#include <cstdlib>

#include "platform/message_box.h"
#include "start/font_warm_up.h"

namespace {

// The name the desktop entry gives the viewer; its windows take their captions from the skin.
constexpr const char* kViewerName = "TARK810 Viewer";
// The icon the desktop entry names, and the same picture in the skin folder beside the
// executable for a viewer that runs where it was built.
constexpr const char* kIconName = "tark810";

// The font configuration is read beside the application object's own start (font_warm_up.h),
// so the reading starts before that object is constructed.
int& WithFontsWarmingUp(int& argc) {
    StartFontWarmUp();
    return argc;
}

}  // namespace

CViewerApplication::CViewerApplication(int& argc, char** argv)
    : QApplication(WithFontsWarmingUp(argc), argv) {
    setApplicationName(QStringLiteral("tark810"));
    SetBoxCaption();
    // Looking the icon up in the theme costs the first window several milliseconds, so it is
    // looked up once that window is on the screen; windows without an icon of their own take
    // the application's when it comes.
    installEventFilter(this);
    // The first window's layout measures its font.
    FinishFontWarmUp();
}

bool CViewerApplication::eventFilter(QObject* watched, QEvent* event) {
    if (!iconSet_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
        iconSet_ = true;
        removeEventFilter(this);
        QTimer::singleShot(0, this, [] { setWindowIcon(ApplicationIcon(applicationDirPath())); });
    }
    return QApplication::eventFilter(watched, event);
}

CViewerApplication::~CViewerApplication() = default;

void CViewerApplication::SetBoxCaption() {
    // No display name: Qt would append it to every window caption, the skin's and the boxes'.
    SetDefaultMessageBoxCaption(QString::fromLatin1(kViewerName));
}

bool CViewerApplication::HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

QIcon CViewerApplication::ApplicationIcon(const QString& programFolder) {
    QIcon themed = QIcon::fromTheme(QString::fromLatin1(kIconName));
    if (!themed.isNull()) {
        return themed;
    }
    const QString beside =
        QDir(programFolder)
            .filePath(QStringLiteral("skin/%1.png").arg(QString::fromLatin1(kIconName)));
    if (!QFileInfo(beside).isFile()) {
        return QIcon();
    }
    // Read as the PNG it is: left to guess, the reader asks every image-format plug-in
    // whether it knows the file, which costs the start-up more than reading the picture.
    QImageReader reader(beside, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage picture = reader.read();
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}
