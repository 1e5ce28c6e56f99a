#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <vector>

#include "skin/skin_bitmap.h"
#include "skin/skin_values.h"

struct CSkinArea {
    SkinRect rect;
    bool active = false;
    QString link;
    bool hasLink = false;
};

struct CSkinImage {
    bool active = false;
    bool visible = false;
    SkinBitmapPtr bitmap;  // null when the picture could not be loaded on an update
    QString fileName;
    bool autosize = false;
    SkinRect rect;
    bool transparent = false;
    SkinColour transparentColour = kSkinMagenta;
};

struct CSkinText {
    bool active = false;
    QString text;
    SkinRect rect;
    QString fontName;
    int fontSize = 0;
};

struct CSkinGroup {
    SkinRect rect;
    QString pictureFile;
    SkinColour backgroundColour = 0;
    bool hasPicture = false;
    bool hasColour = false;
};

// One control of the store: its id and its window. The window also has its Qt parent; the
// store deletes it when it goes unless Qt has already destroyed it with its parent.
struct CSkinControlItem {
    uint32_t id = 0;
    QPointer<QWidget> window;
};

// Controls of the kinds that share one collection (and so one name space), by name.
class CSkinControlArray {
public:
    CSkinControlArray() = default;
    ~CSkinControlArray();
    CSkinControlArray(const CSkinControlArray&) = delete;
    CSkinControlArray& operator=(const CSkinControlArray&) = delete;

    CSkinControlItem* Find(const QString& name);
    const CSkinControlItem* Find(const QString& name) const;
    CSkinControlItem& Add(const QString& name, uint32_t id, QWidget* window);
    const std::map<QString, CSkinControlItem>& Items() const { return items_; }
    void HideAll();
    void DestroyAll();

private:
    std::map<QString, CSkinControlItem> items_;
};

// The item store of one skin: a control collection per group of kinds (the kinds that name the
// same collection in their facts), and the named areas, images and texts and the list of
// groups of the descriptions built with it.
class CSkinItems {
public:
    CSkinItems() = default;
    ~CSkinItems();
    CSkinItems(const CSkinItems&) = delete;
    CSkinItems& operator=(const CSkinItems&) = delete;

    // The collection of a kind, made on first use; null for a number no kind has. The const
    // form is null also while the collection holds nothing yet.
    CSkinControlArray* Controls(int kind);
    const CSkinControlArray* Controls(int kind) const;

    QWidget* FindControl(int kind, const QString& name) const;
    uint32_t FindControlId(int kind, const QString& name) const;

    // Inactive records are found too.
    CSkinArea* FindArea(const QString& name);
    CSkinImage* FindImage(const QString& name);
    CSkinText* FindText(const QString& key);
    const CSkinText* FindText(const QString& key) const;

    std::map<QString, CSkinArea>& Areas() { return areas_; }
    std::map<QString, CSkinImage>& Images() { return images_; }
    std::map<QString, CSkinText>& Texts() { return texts_; }
    const std::map<QString, CSkinArea>& Areas() const { return areas_; }
    const std::map<QString, CSkinImage>& Images() const { return images_; }
    const std::map<QString, CSkinText>& Texts() const { return texts_; }
    std::vector<CSkinGroup>& Groups() { return groups_; }
    const std::vector<CSkinGroup>& Groups() const { return groups_; }

    // For a reload: every control hidden; every area, text and image inactive; no groups.
    void HideAllControls();
    void ClearItems();
    // Destroys every control window (the owning window is going).
    void DestroyControls();

private:
    // By the number of the kind that owns the collection, so they go in the order of the kinds.
    std::map<int, CSkinControlArray> controls_;
    std::map<QString, CSkinArea> areas_;
    std::map<QString, CSkinImage> images_;
    std::map<QString, CSkinText> texts_;
    std::vector<CSkinGroup> groups_;
};
