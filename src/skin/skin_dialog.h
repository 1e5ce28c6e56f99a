#pragma once

#include <QFont>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "skin/bitmap_dialog.h"
#include "skin/delegate.h"
#include "skin/skin.h"
#include "skin/skin_description.h"

class CWindowMessage;

// Events a window binds to its controls.
enum SkinEvent : int {
    kSkinEventClick = 0,
    kSkinEventDoubleClick = 1,
    kSkinEventChange = 2,
};

// The base of every skinned window: builds itself from a skin description, paints the
// description's groups and images, opens link areas, and turns the notifications of its
// controls into the events bound with BindEvent. Notifications in the skin id ranges are
// consumed whether or not anything is bound to them.
//
// A derived window: constructs, calls CSkinDialog::OnInitDialog first in its own
// OnInitDialog, calls LoadSkin with its description name, looks its controls up and binds
// their events.
class CSkinDialog : public CBitmapDialog {
    Q_OBJECT
public:
    // A top-level window made from the skinned windows' template. Without a skin the window
    // makes and owns its own.
    explicit CSkinDialog(int templateId, QWidget* parent = nullptr, CSkin* skin = nullptr);
    // A window made from an in-memory template, created later with CreateIndirect as a child
    // (a sheet's page, which shares the skin of the window holding the sheet).
    explicit CSkinDialog(CSkin* skin = nullptr);
    ~CSkinDialog() override;

    // Creates the in-memory-template window as a child of `parent` and initialises it.
    bool CreateIndirect(QWidget* parent);

    bool LoadSkin(const QString& descriptionName, bool reload = true);
    // Whether LoadSkin would build this window from the description; the window takes the
    // description's size meanwhile, so that a window placed over it before it is built (the
    // password window over the main window) is placed as over the built one.
    bool CheckSkin(const QString& descriptionName);
    bool LoadSkinText(const QString& descriptionText, bool reload = true);

    // Binds a delegate to the control's event; nothing when the control is absent or the
    // pair of kind and event has no notification.
    void BindEvent(const QString& name, int kind, int event, std::unique_ptr<Delegate> delegate);
    template <typename T, typename M>
    void BindEvent(const QString& name, int kind, int event, T* target, M method) {
        BindEvent(name, kind, event, MakeDelegate(target, method));
    }

    CSkin* Skin() const { return skin_; }
    bool OwnsSkin() const { return ownsSkin_; }
    const SkinRootProps& RootProps() const { return rootProps_; }
    int TemplateId() const { return templateId_; }

    // Shorthands over the skin.
    QWidget* FindControl(int kind, const QString& name) const;
    QString FindText(const QString& key) const;
    // The description's texts by key, none where it has no such text (an optional element).
    std::function<std::optional<QString>(const QString&)> DescriptionText() const;

    // The resource id of the skinned windows' template.
    static constexpr int kSkinTemplateId = 133;

protected:
    bool OnInitDialog() override;
    bool FilterMessage(CWindowMessage& message) override;
    void PaintBackground(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ApplyLoadedSkin();
    void ApplyTemplateLayout();
    bool AreaLinkAt(const QPoint& point, QString* link) const;

    CSkin* skin_ = nullptr;
    std::unique_ptr<CSkin> ownedSkin_;
    bool ownsSkin_ = false;
    SkinRootProps rootProps_;
    int templateId_ = -1;
    bool overLink_ = false;
};
