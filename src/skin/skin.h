#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win_types.h"
#include "skin/skin_description.h"
#include "skin/skin_items.h"

class CXInfoTip;
class Delegate;
class XmlNode;

// The skin of one window (or of a window and the pages of its sheets): the item store, the
// tooltip, the window built last and the skin folder of the last load.
class CSkin {
public:
    CSkin();
    ~CSkin();
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;

    // Builds `window` from the description named `name` in the skin pack. False (and nothing
    // changed) when the pack has no such description or its text describes no window at all
    // (CSkinDescription::IsWindow); true otherwise, also when the text could be read only in
    // part.
    bool Load(const QString& name, SkinRootProps& rootProps, QWidget* window, bool reload);
    // The same from a description text; returns whether the whole text could be read, and
    // builds what was read in either case.
    bool LoadText(const QString& text, SkinRootProps& rootProps, QWidget* window, bool reload);
    // Whether Load would build a window from the description named `name`, and the root
    // properties it would give the window; nothing is built.
    static bool Describe(const QString& name, SkinRootProps& rootProps);

    CSkinItems& Items() { return *items_; }
    const CSkinItems& Items() const { return *items_; }
    QWidget* FindControl(int kind, const QString& name) const {
        return items_->FindControl(kind, name);
    }
    uint32_t FindControlId(int kind, const QString& name) const {
        return items_->FindControlId(kind, name);
    }
    // The text under `key`, or an empty text when there is none.
    QString FindText(const QString& key) const;

    // Shows or hides the control; nothing when it is absent.
    void ShowControl(const QString& name, int kind, bool show);
    // Repaints the owner's background under the control at once (after the text of a
    // see-through static changed); nothing when it is absent.
    void RedrawBackground(const QString& name, int kind);
    // A message box with the texts under the keys, owned by `parent`; -1 and nothing shown
    // when `textKey` is not a text of the store. An absent caption key gives an empty caption.
    int SkinMessageBox(QWidget* parent, const QString& textKey, const QString& captionKey,
                       UINT style);

    // The three halves of binding an event: they store the delegate in the event table under
    // the control's id and the code of the kind; false when nothing was bound. `window` is the
    // window that binds: its entries go when it is destroyed.
    bool BindClick(int kind, const QString& name, std::unique_ptr<Delegate> delegate,
                   QObject* window);
    bool BindDoubleClick(int kind, const QString& name, std::unique_ptr<Delegate> delegate,
                         QObject* window);
    bool BindChange(int kind, const QString& name, std::unique_ptr<Delegate> delegate,
                    QObject* window);

    CXInfoTip* Tooltip() const;
    QWidget* OwnerWindow() const { return owner_.data(); }
    // The current directory followed by a slash, as it was at the last load.
    const QString& SkinFolder() const { return skinFolder_; }
    // The root font of the last load (the default font when the description gave none).
    const QFont* WindowFont() const { return hasFont_ ? &font_ : nullptr; }

    // Builds the items and controls of a container into `window` (pages use it through
    // LoadText; exposed for the sheet's pages and for tests).
    void BuildContainer(const SkinContainerRecord& container, QWidget* window);

    // The kind of the control element built last, for the whole process (-1 before any).
    static int PreviousKind();

private:
    bool Build(CSkinDescription& description, SkinRootProps& rootProps, QWidget* window,
               bool reload);
    void BuildControl(const SkinControlRecord& record, QWidget* window);
    void BuildImage(const SkinImageRecord& record);
    bool Bind(int kind, const QString& name, uint32_t code, std::unique_ptr<Delegate> delegate,
              QObject* window);

    QPointer<QWidget> tooltip_;  // the CXInfoTip, a window of its own
    std::unique_ptr<CSkinItems> items_;
    QPointer<QWidget> owner_;
    QString skinFolder_;
    QFont font_;
    bool hasFont_ = false;
};
