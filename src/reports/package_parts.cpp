/*
 * Looks up and adds entries in relationship and content type parts directly in their XML text,
 * without building a tree. Lookups walk the root's children through ForEachRootChild. Additions
 * first walk them the same way, to find a free id or an entry already there, and then splice the
 * new element in with AppendToRoot. Nothing is kept between calls: each one scans the string it is
 * given again, so offsets and views from before an insertion must not be used after it.
 */
#include "reports/package_parts.h"

#include <vector>

#include "reports/xml_scan.h"
#include "reports/zip_archive.h"

namespace {

constexpr const char* kRelationshipsHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "</Relationships>";

// The result is a view into `text` and lasts only as long as that string stays unchanged.
std::string_view TagText(std::string_view text, const XmlTag& tag) {
    return text.substr(tag.begin, tag.end - tag.begin);
}

// Calls visit(tagText) for each child of the root with that local name; stops when it
// returns false. False when the document is malformed.
template <typename Visit>
bool ForEachRootChild(std::string_view xml, std::string_view localName, Visit visit) {
    XmlScan scan(xml);
    XmlTag root;
    // The whole document is checked before the first visit, so a visitor never acts on part of a
    // malformed one.
    if (!scan.CheckDocument(root)) {
        return false;
    }
    size_t position = root.end;
    XmlTag child;
    while (scan.NextChild(root, position, child)) {
        // Stopping early still ends in true: the return value speaks only of the XML, and callers
        // report a match through a captured flag.
        if (XmlLocalName(child.name) == localName && !visit(TagText(xml, child))) {
            break;
        }
    }
    return true;
}

// Inserts `element` just before the end tag of the root element (turning an empty root into
// one with content).
bool AppendToRoot(std::string& xml, const std::string& element) {
    XmlScan scan(xml);
    XmlTag root;
    if (!scan.CheckDocument(root)) {
        return false;
    }
    if (root.kind == XmlTag::Kind::Empty) {
        // The name and the start tag are copied out before the replace below rewrites the text
        // they come from.
        const std::string name(root.name);
        std::string start(TagText(xml, root));
        // Drops the closing "/>", so that <Types/> becomes <Types>, the element and </Types>.
        start.erase(start.size() - 2);
        xml.replace(root.begin, root.end - root.begin, start + ">" + element + "</" + name + ">");
        return true;
    }
    const size_t end = scan.ElementEnd(root);
    // Searching back from the root's last character stops at the "<" that opens its end tag,
    // because an end tag holds no other "<". The new element thus becomes the last child.
    const size_t at = xml.rfind('<', end - 1);
    xml.insert(at, element);
    return true;
}

// Gives a new element the prefix of the root: under r:Relationships it is named r:Relationship,
// since without the prefix it could fall outside the root's namespace. The result of the check is
// not needed, as both callers have just passed the same text through ForEachRootChild.
std::string ElementName(std::string_view xml, std::string_view localName) {
    XmlScan scan(xml);
    XmlTag root;
    scan.CheckDocument(root);
    return std::string(XmlPrefix(root.name)) + std::string(localName);
}

}  // namespace

std::string RelationshipsPartOf(std::string_view part) {
    const size_t slash = part.rfind('/');
    if (slash == std::string_view::npos) {
        return "_rels/" + std::string(part) + ".rels";
    }
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) +
           ".rels";
}

std::string ResolvePartTarget(std::string_view sourcePart, std::string_view target) {
    if (target.empty() || target.find("://") != std::string_view::npos) {
        return {};
    }
    std::string joined;
    // A leading slash counts from the package root; any other target starts in the folder of the
    // source part.
    if (target.front() == '/') {
        joined = std::string(target.substr(1));
    } else {
        const size_t slash = sourcePart.rfind('/');
        joined = (slash == std::string_view::npos ? std::string()
                                                  : std::string(sourcePart.substr(0, slash + 1))) +
                 std::string(target);
    }
    // From xl/worksheets/sheet1.xml, "../drawings/drawing1.xml" is joined to
    // "xl/worksheets/../drawings/drawing1.xml"; ".." takes "worksheets" off again, which leaves
    // "xl/drawings/drawing1.xml".
    std::vector<std::string> steps;
    size_t start = 0;
    // `start` may equal the size when the text ends in a slash; that last step is empty and is
    // dropped. After the final step `start` is size + 1, which ends the loop.
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos) {
            slash = joined.size();
        }
        const std::string step = joined.substr(start, slash - start);
        if (step == "..") {
            if (steps.empty()) {
                return {};
            }
            steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = slash + 1;
    }
    std::string resolved;
    for (const std::string& step : steps) {
        if (!resolved.empty()) {
            resolved += '/';
        }
        resolved += step;
    }
    return resolved;
}

// `target` has a meaning only when the result is true: it may have been filled from an entry that
// was then passed over as external. Malformed relationships give false, like a missing id.
bool FindRelationshipById(std::string_view rels, std::string_view id, std::string& target) {
    bool found = false;
    ForEachRootChild(rels, "Relationship", [&](std::string_view tag) {
        std::string value;
        std::string mode;
        if (XmlTagAttribute(tag, "Id", value) && value == id &&
            XmlTagAttribute(tag, "Target", target) &&
            !(XmlTagAttribute(tag, "TargetMode", mode) && mode == "External")) {
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

bool FindRelationshipByType(std::string_view rels, std::string_view typeSuffix,
                            std::string& target) {
    bool found = false;
    ForEachRootChild(rels, "Relationship", [&](std::string_view tag) {
        std::string type;
        std::string mode;
        // Only the end of the type is compared, because the transitional and strict forms of
        // Office Open XML begin the same type with different addresses. An external match is
        // skipped and the search goes on.
        if (XmlTagAttribute(tag, "Type", type) && type.ends_with(typeSuffix) &&
            XmlTagAttribute(tag, "Target", target) &&
            !(XmlTagAttribute(tag, "TargetMode", mode) && mode == "External")) {
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

std::string AddRelationship(std::string& rels, std::string_view type, std::string_view target) {
    // An empty string stands for a part that does not exist yet, not for a malformed one.
    if (rels.empty()) {
        rels = kRelationshipsHeader;
    }
    std::vector<std::string> ids;
    if (!ForEachRootChild(rels, "Relationship", [&](std::string_view tag) {
            std::string id;
            if (XmlTagAttribute(tag, "Id", id)) {
                ids.push_back(id);
            }
            return true;
        })) {
        return {};
    }
    std::string id;
    // Takes the lowest free number: with rId1 and rId3 present the new id is rId2. Ids of another
    // form are collected too but never collide.
    for (size_t n = 1;; ++n) {
        id = "rId" + std::to_string(n);
        bool taken = false;
        for (const std::string& existing : ids) {
            taken = taken || existing == id;
        }
        if (!taken) {
            break;
        }
    }
    const std::string element = "<" + ElementName(rels, "Relationship") + " Id=\"" + id +
                                "\" Type=\"" + XmlEscape(type) + "\" Target=\"" +
                                XmlEscape(target) + "\"/>";
    return AppendToRoot(rels, element) ? id : std::string();
}

namespace {

// Adds <element key="value" ContentType="..."/> unless an element of that kind already names
// the value.
bool AddContentType(std::string& types, std::string_view element, std::string_view key,
                    std::string_view value, std::string_view contentType) {
    bool present = false;
    if (!ForEachRootChild(types, element, [&](std::string_view tag) {
            std::string existing;
            // `present` is set anew for each child, and the walk stops at the first match, so
            // afterwards it tells whether one was found.
            present = XmlTagAttribute(tag, key, existing) && SamePartName(existing, value);
            return !present;
        })) {
        return false;
    }
    // An existing entry is left as it is, even when its content type differs from the one asked
    // for.
    if (present) {
        return true;
    }
    return AppendToRoot(types, "<" + ElementName(types, element) + " " + std::string(key) + "=\"" +
                                   XmlEscape(value) + "\" ContentType=\"" + XmlEscape(contentType) +
                                   "\"/>");
}

}  // namespace

bool AddDefaultContentType(std::string& types, std::string_view extension,
                           std::string_view contentType) {
    return AddContentType(types, "Default", "Extension", extension, contentType);
}

bool AddOverrideContentType(std::string& types, std::string_view partName,
                            std::string_view contentType) {
    // Content types name parts with a leading slash, unlike zip entries: xl/workbook.xml is looked
    // up and written as /xl/workbook.xml.
    return AddContentType(types, "Override", "PartName", "/" + std::string(partName), contentType);
}
