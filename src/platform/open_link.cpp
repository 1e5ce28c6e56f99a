#include "platform/open_link.h"

#include <QDesktopServices>
#include <QUrl>
#include <utility>

namespace {

OpenLinkHandler& CurrentHandler() {
    static OpenLinkHandler handler;
    return handler;
}

}  // namespace

bool OpenLink(const QString& link) {
    if (link.isEmpty()) {
        return false;
    }
    const QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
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
