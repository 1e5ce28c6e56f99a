/*
 * Reads one text out of a skin description: parses it, describes it for a fixed 1920 by 1080 area
 * and searches the resulting containers.
 */
#include "import_window/description_text.h"

#include "skin/skin_description.h"
#include "skin/skin_resources.h"

namespace {

// Does not stop at a match: nested groups are searched after the container's own texts, so the
// deepest last match overwrites earlier ones.
void FindIn(const SkinContainerRecord& container, const std::u16string& key, QString* found) {
    for (const SkinTextRecord& text : container.texts) {
        if (text.name == key) {
            *found = QString::fromStdU16String(text.text);
        }
    }
    for (const SkinGroupRecord& group : container.groups) {
        FindIn(group.contents, key, found);
    }
}

}  // namespace

QString TextOfDescription(const std::u16string& descriptionName, const QString& key) {
    const char16_t* text = FindDescription(descriptionName);
    if (text == nullptr) {
        return QString();
    }
    CSkinDescription description;
    description.Parse(text);
    description.Describe(SkinRect{0, 0, 1920, 1080});
    QString found;
    FindIn(description.Items(), key.toStdU16String(), &found);
    return found;
}
