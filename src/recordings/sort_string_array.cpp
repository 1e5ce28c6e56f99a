/*
 * Orders recording paths by file name alone, so recordings from different folders interleave.
 */
#include "recordings/sort_string_array.h"

#include <algorithm>

namespace {

QStringView NamePart(const QString& path) {
    // Without a slash this is -1, and the whole path is the name.
    const qsizetype slash = path.lastIndexOf(u'/');
    return QStringView(path).mid(slash + 1);
}

}  // namespace

void CSortStringArray::Sort() {
    std::stable_sort(begin(), end(), [](const QString& a, const QString& b) {
        return NamePart(a).compare(NamePart(b), Qt::CaseInsensitive) < 0;
    });
}
