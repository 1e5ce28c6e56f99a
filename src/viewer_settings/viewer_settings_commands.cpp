/*
 * Opens one settings window on demand and carries values between it and the variables the host
 * lends. The window pulls values through Current and hands them back through Apply, so it needs no
 * pointer into the host itself. Apply sets the variables first and then has the store write each
 * bound key. Bind comes first and needs a host window, as the button and the shortcut hang on it.
 */
#include "viewer_settings/viewer_settings_commands.h"

#include <QKeySequence>
#include <QShortcut>
#include <utility>

#include "foundation/app_registry.h"
#include "foundation/settings_backend.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"
#include "skin/skin_resources.h"
#include "trip_view/trip_view.h"
#include "viewer_settings/viewer_settings_dlg.h"

namespace {

// The keys the window changes, each bound to the variable in use.
constexpr const char16_t* kStoredKeys[] = {
    u"\\Archive\\Folder",      u"\\Archive\\QuotaGB",          u"\\Trips\\GapSeconds",
    u"\\Trips\\BrakingMilliG", u"\\Trips\\AccelerationMilliG", u"\\Trips\\CorneringMilliG",
    u"\\Config\\SpeedUnit",
};

}  // namespace

CViewerSettingsCommands::CViewerSettingsCommands(ViewerSettingsHost host)
    : host_(std::move(host)) {}

CViewerSettingsCommands::~CViewerSettingsCommands() {
    // The window's two callbacks hold `this`, so it must not outlive this object. If its parent
    // deleted it earlier, the QPointer is null and the delete does nothing.
    delete window_.data();
}

void CViewerSettingsCommands::Bind() {
    host_.window->BindEvent(QStringLiteral("prefs"), kSkinImgButton, kSkinEventClick, this,
                            &CViewerSettingsCommands::OnOpen);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), host_.window);
    shortcut->setContext(Qt::WindowShortcut);
    // Held keys would otherwise call OnOpen again and again, and each call refills the fields and
    // drops what was typed.
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, &CViewerSettingsCommands::OnOpen);
}

CViewerSettingsDlg* CViewerSettingsCommands::Window() const {
    return window_.data();
}

void CViewerSettingsCommands::OnOpen() {
    if (window_ == nullptr) {
        // Optional in a skin: without its description there is nothing to open.
        if (FindDescription(std::u16string_view(u"prefs.xml")) == nullptr) {
            return;
        }
        auto* dialog =
            new CViewerSettingsDlg([this] { return Current(); },
                                   [this](const ViewerSettingValues& values, QString* error) {
                                       return Apply(values, error);
                                   },
                                   host_.window);
        // window_ is set only after a successful start, so after a failure the next press tries
        // again from scratch.
        if (!dialog->InitDialog()) {
            delete dialog;
            return;
        }
        window_ = dialog;
    } else {
        // Text typed but not saved is lost here, even if the window was still open.
        window_->ShowCurrent();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

ViewerSettingValues CViewerSettingsCommands::Current() const {
    ViewerSettingValues values;
    if (host_.archiveFolder != nullptr) {
        values.archiveFolder = QString::fromStdU16String(*host_.archiveFolder);
    }
    if (host_.archiveQuotaGB != nullptr) {
        values.archiveQuotaGB = *host_.archiveQuotaGB;
    }
    if (host_.trips != nullptr) {
        const TripSettingValues trips = host_.trips->TripSettings();
        values.tripGapSeconds = trips.gapSeconds;
        values.brakingMilliG = trips.brakingMilliG;
        values.accelerationMilliG = trips.accelerationMilliG;
        values.corneringMilliG = trips.corneringMilliG;
    }
    if (host_.speedUnit != nullptr) {
        values.speedUnit = *host_.speedUnit;
    }
    return values;
}

bool CViewerSettingsCommands::Apply(const ViewerSettingValues& values, QString* error) {
    // Taken before the variables change; later the old speed unit could no longer be told from the
    // new one.
    const ViewerSettingValues before = Current();
    if (host_.archiveFolder != nullptr) {
        *host_.archiveFolder = values.archiveFolder.toStdU16String();
    }
    if (host_.archiveQuotaGB != nullptr) {
        *host_.archiveQuotaGB = values.archiveQuotaGB;
    }
    if (host_.trips != nullptr) {
        // The braces fill the struct by position, and all four values are uint32_t, so a swapped
        // pair would still compile.
        host_.trips->SetTripSettings({values.tripGapSeconds, values.brakingMilliG,
                                      values.accelerationMilliG, values.corneringMilliG});
    }
    if (host_.speedUnit != nullptr) {
        *host_.speedUnit = values.speedUnit;
    }
    if (values.speedUnit != before.speedUnit) {
        if (host_.trips != nullptr) {
            host_.trips->SetImperial(values.speedUnit == 1);
        }
        if (host_.speedUnitChanged) {
            host_.speedUnitChanged();
        }
    }
    // Without a store the values are in use for this run only, and that counts as success.
    if (host_.settings == nullptr) {
        return true;
    }
    // Stored now, not at the close, which a crash or a kill never reaches; one replacement of
    // the file for all of them.
    SettingsBackend& backend = SettingsBackend::Shared();
    {
        // The inner block ends the batch before the outcome is asked for below.
        SettingsBackend::Batch batch(backend);
        for (const char16_t* key : kStoredKeys) {
            // Only the key is passed: the value comes from the variable bound to it, which is why
            // the assignments above come first.
            host_.settings->WriteNow(key);
        }
    }
    // Nothing is rolled back on failure; the new values stay in use until the viewer ends.
    if (!backend.LastCommitSucceeded()) {
        if (error != nullptr) {
            *error = QString::fromStdString(backend.LastCommitError());
        }
        return false;
    }
    return true;
}
