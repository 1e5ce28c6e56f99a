#include "platform/open_link.h"

#include <QDesktopServices>
#include <QUrl>
#include <utility>

namespace {

OpenLinkHandler& CurrentHandler() {
    static OpenLinkHandler handler;
    return handler;
}

// Skin links and pages name web pages and files. Any other scheme hands the text to whatever
// program claims it on this desktop (a shell, a remote share, a script runner), which a
// damaged or hostile skin must not be able to start.
bool IsOpenableScheme(const QString& scheme) {
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool OpenLink(const QString& link) {
    if (link.isEmpty()) {
        return false;
    }
    const QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid() || !IsOpenableScheme(url.scheme())) {
        return false;
    }
    OpenLinkHandler handler = CurrentHandler();
    if (handler) {
        return handler(link);
    }
    return QDesktopServices::openUrl(url);
}

OpenLinkHandler SetOpenLinkHandler(OpenLinkHandler handler) {
    return std::exchange(CurrentHandler(), std::move(handler));
}
