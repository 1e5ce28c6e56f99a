/*
 * Builds a map of setting values from an XML description and writes them back when the registry is
 * destroyed. Load fixes the base path and declares the keys; Bind and WriteNow then look them up
 * under that path, so before Load they find nothing. The value objects do the reading and writing
 * themselves.
 */
#include "foundation/app_registry.h"

#include <climits>

#include "foundation/number_text.h"
#include "foundation/text_codec.h"
#include "foundation/xml_node.h"

namespace {

// Compares without regard to ASCII case only, independent of the locale.
bool IsStringType(std::u16string_view type) {
    constexpr std::u16string_view kString = u"string";
    if (type.size() != kString.size()) {
        return false;
    }
    for (size_t i = 0; i < type.size(); ++i) {
        char16_t c = type[i];
        if (c >= u'A' && c <= u'Z') {
            c = char16_t(c - u'A' + u'a');
        }
        if (c != kString[i]) {
            return false;
        }
    }
    return true;
}

// An element that is present but empty gets the fallback, just like a missing one.
std::u16string ChildText(const XmlNode& root, std::u16string_view name,
                         std::u16string_view fallback) {
    const XmlNode* child = root.GetChild(name);
    if (child == nullptr || child->value.empty()) {
        return std::u16string(fallback);
    }
    return child->value;
}

}  // namespace

CAppRegistry::CAppRegistry() : basePath_(u"Software\\") {}

CAppRegistry::~CAppRegistry() {
    // Groups the writes below into one. The entries are released in this body because the member
    // itself is destroyed only after the batch has ended.
    SettingsBackend::Batch batch(SettingsBackend::Shared());
    // Each value writes itself as it goes, in the order of the map.
    for (auto& entry : entries_) {
        if (!writeOnClose_) {
            entry.second->KeepAsStored();
        }
        entry.second.reset();
    }
    entries_.clear();
}

bool CAppRegistry::Load(const std::u16string& text) {
    XmlNode root;
    XmlParseOptions options = SystemParseOptions();
    root.Load(text.c_str(), options);

    basePath_ += ChildText(root, u"company", u"MyCompany");
    basePath_ += u'\\';
    // The element name must match the spelling the descriptions use.
    basePath_ += ChildText(root, u"appliction", u"MyAppName");
    Declare(root, basePath_);
    return true;
}

void CAppRegistry::Declare(const XmlNode& element, const std::u16string& enclosingPath) {
    for (const XmlNode* key : element.GetChildren(u"key")) {
        // With company GNU and application ffdshow, the key h264 becomes
        // "Software\GNU\ffdshow\h264".
        const std::u16string fullPath = enclosingPath + u'\\' + key->value;
        std::u16string mapKey = FoldCase(fullPath);
        // The first declaration wins; a later one is never created, so it writes nothing.
        if (entries_.count(mapKey) != 0) {
            continue;
        }
        const std::u16string* type = key->GetAttrValue(u"type");
        const std::u16string* defaultText = key->GetAttrValue(u"default");
        std::unique_ptr<CRegBase> value;
        // A key without a type is a string; a type other than "string" makes it a number.
        if (type == nullptr || type->empty() || IsStringType(*type)) {
            value = std::make_unique<CRegString>(
                fullPath, defaultText != nullptr ? *defaultText : std::u16string(), rootKey_);
        } else {
            // The text is read as signed and then stored unsigned: "-1" becomes 0xFFFFFFFF, but
            // "4294967295" saturates to 2147483647.
            const int32_t number = defaultText != nullptr ? WideToLong(*defaultText) : 0;
            value = std::make_unique<CRegDWORD>(fullPath, uint32_t(number), rootKey_);
        }
        entries_.emplace(std::move(mapKey), std::move(value));
    }
    // Sections nest to any depth, each adding its name to the path. Keys directly in an element
    // are declared before those of its sections, which matters when two paths coincide.
    for (const XmlNode* section : element.GetChildren(u"section")) {
        const std::u16string* name = section->GetAttrValue(u"name");
        Declare(*section, enclosingPath + u'\\' + (name != nullptr ? *name : std::u16string()));
    }
}

// The base path has no trailing backslash, so the name must bring its own. Folding the joined path
// matches how Declare made the map keys.
CRegBase* CAppRegistry::Find(std::u16string_view relativeName) const {
    std::u16string path = basePath_;
    path += relativeName;
    const auto it = entries_.find(FoldCase(path));
    return it != entries_.end() ? it->second.get() : nullptr;
}

void CAppRegistry::Bind(std::u16string_view relativeName, uint32_t& target) {
    if (CRegBase* value = Find(relativeName)) {
        value->Bind(target);
    }
}

void CAppRegistry::Bind(std::u16string_view relativeName, std::u16string& target) {
    if (CRegBase* value = Find(relativeName)) {
        value->Bind(target);
    }
}

void CAppRegistry::WriteNow(std::u16string_view relativeName) {
    if (CRegBase* value = Find(relativeName)) {
        value->Write();
    }
}
