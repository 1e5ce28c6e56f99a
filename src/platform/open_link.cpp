#include "platform/open_link.h"

#include <QDesktopServices>
#include <QUrl>

bool OpenLink(const QString& link) {
    if (link.isEmpty()) {
        return false;
    }
    const QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
