/*
 * Checks the viewer's settings from the text of a field to the stored file. The first tests work
 * without a window: ReadViewerSettings turns texts into values or names the field it refuses, and
 * TextsOf goes the other way. The window tests build a small skinned host with a trip list, open
 * the settings window by its key, fill in fields and click its buttons. A save has to reach three
 * places: the bound variables, the trip numbers in the list and the settings file. A refused save
 * must reach none of them. The fixture's objects refer to one another, so the order in which they
 * are made and released matters.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "../app/viewer_fixture.h"
#include "controls/edit_ex.h"
#include "controls/skin_list_ctrl.h"
#include "foundation/app_registry.h"
#include "foundation/read_text_file.h"
#include "foundation/settings_backend.h"
#include "platform/browse_for_folder.h"
#include "recordings/camera_layout.h"
#include "skin/control_kind_table.h"
#include "skin/skin_dialog.h"
#include "skin/skin_resources.h"
#include "trip_view/trip_view.h"
#include "viewer_settings/viewer_settings_commands.h"
#include "viewer_settings/viewer_settings_dlg.h"
#include "viewer_settings/viewer_settings_values.h"

// Registered while static objects are initialised, because googletest wants its environments
// before RUN_ALL_TESTS starts. The framework takes ownership of the object, so nothing here
// deletes it.
static const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ViewerTestEnvironment);

namespace {

// A set of texts that is accepted as it stands. The folder has to be filled in, since an empty one
// is refused; a case that edits one field can then be refused for that field alone.
ViewerSettingTexts Defaults() {
    ViewerSettingValues values;
    values.archiveFolder = QStringLiteral("~/Videos/TARK810");
    return TextsOf(values);
}

TEST(ViewerSettingValuesTest, EachFieldIsReadWithinItsRangeAndRefusedBeyondIt) {
    using Field = ViewerSettingField;
    // One edit to the default texts and its outcome. With `refused` set, the reading must fail and
    // name that field. Otherwise it must succeed, and when `member` is not null, the value it
    // points to must equal `expected`. The edit is a plain function pointer, so its lambdas cannot
    // capture anything.
    struct Case {
        const char* what;
        void (*edit)(ViewerSettingTexts&);
        std::optional<Field> refused;
        // Checked when accepted.
        uint32_t ViewerSettingValues::*member = nullptr;
        uint32_t expected = 0;
    };
    // The numeric fields are tried at their limits and just beyond: 3600 passes as a gap and 3601
    // does not. Spaces around a number are accepted. Thresholds are typed in g and kept in
    // thousandths, so ",375 g" becomes 375, while "0.4001" is finer than a thousandth and is
    // refused. Zero is a value of its own there, meaning off; between it and 0.05 nothing is
    // accepted.
    const Case cases[] = {
        {"defaults", [](ViewerSettingTexts&) {}, std::nullopt, &ViewerSettingValues::tripGapSeconds,
         10},
        {"absolute folder", [](ViewerSettingTexts& t) { t.archiveFolder = QStringLiteral("/a"); },
         std::nullopt},
        {"relative folder", [](ViewerSettingTexts& t) { t.archiveFolder = QStringLiteral("a/b"); },
         Field::kArchiveFolder},
        {"empty folder", [](ViewerSettingTexts& t) { t.archiveFolder = QStringLiteral("  "); },
         Field::kArchiveFolder},
        {"no quota", [](ViewerSettingTexts& t) { t.archiveQuotaGB = QStringLiteral("0"); },
         std::nullopt, &ViewerSettingValues::archiveQuotaGB, 0},
        {"largest quota",
         [](ViewerSettingTexts& t) { t.archiveQuotaGB = QStringLiteral(" 100000 "); }, std::nullopt,
         &ViewerSettingValues::archiveQuotaGB, 100000},
        {"quota over", [](ViewerSettingTexts& t) { t.archiveQuotaGB = QStringLiteral("100001"); },
         Field::kArchiveQuota},
        {"negative quota", [](ViewerSettingTexts& t) { t.archiveQuotaGB = QStringLiteral("-1"); },
         Field::kArchiveQuota},
        {"quota with a unit",
         [](ViewerSettingTexts& t) { t.archiveQuotaGB = QStringLiteral("12GB"); },
         Field::kArchiveQuota},
        {"shortest gap", [](ViewerSettingTexts& t) { t.tripGapSeconds = QStringLiteral("1"); },
         std::nullopt, &ViewerSettingValues::tripGapSeconds, 1},
        {"gap of none", [](ViewerSettingTexts& t) { t.tripGapSeconds = QStringLiteral("0"); },
         Field::kTripGap},
        {"longest gap", [](ViewerSettingTexts& t) { t.tripGapSeconds = QStringLiteral("3600"); },
         std::nullopt, &ViewerSettingValues::tripGapSeconds, 3600},
        {"gap over", [](ViewerSettingTexts& t) { t.tripGapSeconds = QStringLiteral("3601"); },
         Field::kTripGap},
        {"fractional gap", [](ViewerSettingTexts& t) { t.tripGapSeconds = QStringLiteral("2.5"); },
         Field::kTripGap},
        {"huge gap",
         [](ViewerSettingTexts& t) { t.tripGapSeconds = QStringLiteral("99999999999"); },
         Field::kTripGap},
        {"braking in g", [](ViewerSettingTexts& t) { t.braking = QStringLiteral("0.5"); },
         std::nullopt, &ViewerSettingValues::brakingMilliG, 500},
        {"braking with a comma and g",
         [](ViewerSettingTexts& t) { t.braking = QStringLiteral(",375 g"); }, std::nullopt,
         &ViewerSettingValues::brakingMilliG, 375},
        {"braking off", [](ViewerSettingTexts& t) { t.braking = QStringLiteral("0"); },
         std::nullopt, &ViewerSettingValues::brakingMilliG, 0},
        {"braking below", [](ViewerSettingTexts& t) { t.braking = QStringLiteral("0.04"); },
         Field::kBraking},
        {"acceleration at its top",
         [](ViewerSettingTexts& t) { t.acceleration = QStringLiteral("4"); }, std::nullopt,
         &ViewerSettingValues::accelerationMilliG, 4000},
        {"acceleration over",
         [](ViewerSettingTexts& t) { t.acceleration = QStringLiteral("4.001"); },
         Field::kAcceleration},
        {"cornering in four decimals",
         [](ViewerSettingTexts& t) { t.cornering = QStringLiteral("0.4001"); }, Field::kCornering},
        {"cornering no number", [](ViewerSettingTexts& t) { t.cornering = QStringLiteral("x"); },
         Field::kCornering},
        {"cornering empty", [](ViewerSettingTexts& t) { t.cornering = QString(); },
         Field::kCornering},
        {"mph", [](ViewerSettingTexts& t) { t.speedUnit = 1; }, std::nullopt,
         &ViewerSettingValues::speedUnit, 1},
        {"no unit", [](ViewerSettingTexts& t) { t.speedUnit = -1; }, Field::kSpeedUnit},
        {"unknown unit", [](ViewerSettingTexts& t) { t.speedUnit = 2; }, Field::kSpeedUnit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh texts for each case, so that no edit carries over into the next one.
        ViewerSettingTexts texts = Defaults();
        c.edit(texts);
        ViewerSettingRefusal refusal;
        const std::optional<ViewerSettingValues> values = ReadViewerSettings(texts, &refusal);
        if (c.refused) {
            ASSERT_FALSE(values);
            EXPECT_EQ(refusal.field, *c.refused);
            // The sentence names the range: a number in it, or the two units.
            EXPECT_TRUE(refusal.sentence.contains(QRegularExpression(QStringLiteral("[0-9]"))) ||
                        refusal.sentence.contains(QStringLiteral("mph")) ||
                        refusal.sentence.contains(QStringLiteral("~/")))
                << refusal.sentence.toStdString();
        } else {
            ASSERT_TRUE(values) << refusal.sentence.toStdString();
            if (c.member != nullptr) {
                EXPECT_EQ((*values).*c.member, c.expected);
            }
        }
    }
}

TEST(ViewerSettingValuesTest, ThresholdsShowInGAndReadBackTheSame) {
    // Covers off (0), both ends of the range (50 and 4000) and a value that needs all three
    // decimals (1234, shown as 1.234). A text rounded to two decimals would read back as 1230, and
    // saving an untouched window would then change the setting.
    for (const uint32_t milliG : {0u, 50u, 350u, 400u, 450u, 1000u, 1234u, 4000u}) {
        ViewerSettingValues values;
        values.archiveFolder = QStringLiteral("/archive");
        values.brakingMilliG = milliG;
        const std::optional<ViewerSettingValues> back =
            ReadViewerSettings(TextsOf(values), nullptr);
        ASSERT_TRUE(back) << milliG;
        EXPECT_EQ(back->brakingMilliG, milliG);
    }
    EXPECT_EQ(ThresholdText(450), QStringLiteral("0.45"));
    EXPECT_EQ(ThresholdText(1234), QStringLiteral("1.234"));
    EXPECT_EQ(ExpandedArchiveFolder(QStringLiteral("~/Videos/TARK810")),
              QDir::homePath() + QStringLiteral("/Videos/TARK810"));
    EXPECT_EQ(ExpandedArchiveFolder(QStringLiteral("/srv/a")), QStringLiteral("/srv/a"));
}

// The first column has no title and the trip number stands in the second, which is why TripColumn
// reads index 1. The control named prefs is the button that the last test clicks in place of the
// key.
const char* const kHostWindow = R"(<skin width="420" height="200">
  <text name="file_list_fields">trip kind start length</text>
  <control name="file_list" type="listctrl" visible="true" x="10" y="10" width="400"
           height="120" header="true">
    <column width="20"></column><column width="40">Trip</column><column width="40">Kind</column>
    <column width="80">Start</column><column width="60">Length</column>
  </control>
  <control name="prefs" x="10" y="150" width="20" height="20" visible="true"/>
</skin>)";

QString SourceFile(const char* relative) {
    QFile file(QStringLiteral(TARK_SKIN_SOURCE_DIR "/") + QString::fromLatin1(relative));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a string. When the file is missing, the failure is recorded and the text comes back
    // empty.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return QString::fromUtf8(file.readAll());
}

// A plain skinned window hosting the trips and the settings command the way the main window
// does, its settings bound in a store of the default settings description.
class ViewerSettingsWindowTest : public ::testing::Test {
protected:
    // The order counts. The shared backend gets its path in the temporary folder before the
    // registry loads, so the test works on a file of its own. The skin text is loaded before the
    // trips attach to it, since the list they use is one of its controls. The commands come last
    // because they are handed pointers to all the rest.
    void SetUp() override {
        settingsFile_ = config_.filePath(QStringLiteral("settings.reg"));
        SettingsBackend::Shared().SetFilePath(settingsFile_.toStdString());
        AddDescription(u"prefs.xml", SourceFile("descriptions/prefs.xml"));
        registry_ = std::make_unique<CAppRegistry>();
        registry_->Load(SourceFile("tark810.xml").toStdU16String());
        registry_->Bind(u"\\Archive\\Folder", archiveFolder_);
        registry_->Bind(u"\\Archive\\QuotaGB", quota_);
        registry_->Bind(u"\\Config\\SpeedUnit", speedUnit_);

        window_ = std::make_unique<CSkinDialog>(CSkinDialog::kSkinTemplateId);
        window_->InitDialog();
        ASSERT_TRUE(window_->LoadSkinText(QString::fromUtf8(kHostWindow)));
        TripViewHost host;
        host.window = window_.get();
        // The list is looked up at each call through the window, not held as a pointer.
        host.list = [this] { return List(); };
        host.speedUnit = [this] { return speedUnit_; };
        trips_ = std::make_unique<CTripView>(std::move(host));
        trips_->BindSettings(*registry_);
        trips_->AttachSkin();
        // Two drives a minute apart: ten-second recordings, the third 50 s after the second
        // ended.
        const QStringList paths = {QStringLiteral("/c/RECORD/NORMAL/20260314_083000_F.mp4"),
                                   QStringLiteral("/c/RECORD/NORMAL/20260314_083010_F.mp4"),
                                   QStringLiteral("/c/RECORD/NORMAL/20260314_083110_F.mp4")};
        // The second recording ends at 08:30:20 and the third starts at 08:31:10. With the default
        // gap of 10 s that makes trips 1, 1, 2; a gap of 60 s is longer than the 50 s pause and
        // makes them one.
        trips_->SetRecordings(paths, CameraLayout());
        for (int recording = 0; recording < paths.size(); ++recording) {
            const int item = List()->AddItem(trips_->ItemTexts(recording, List()->ColumnCount()));
            // Ties the row to its index in the paths, the same number that ItemTexts was asked
            // for.
            List()->SetItemValue(item, recording);
        }
        // The bound variables are passed by address, so a save can change them in place, and the
        // callback counts how often the speed unit is reported as changed.
        commands_ = std::make_unique<CViewerSettingsCommands>(
            ViewerSettingsHost{window_.get(), registry_.get(), trips_.get(), &archiveFolder_,
                               &quota_, &speedUnit_, [this] { ++unitChanges_; }});
        commands_->Bind();
    }
    void TearDown() override {
        // The commands go first, as they hold plain pointers to the window, the registry and the
        // trips. Leaving the release to the destructors would not do: members are destroyed in
        // reverse order of declaration, so the trips and the folder text would be gone before the
        // registry.
        commands_.reset();
        // The store writes back from the trips' bound settings as it goes: before them.
        registry_.reset();
        trips_.reset();
        window_.reset();
        // Only after the registry is gone, so that what it writes back still goes to this test's
        // file.
        SettingsBackend::Shared().SetFilePath({});
    }

    CSkinListCtrl* List() const {
        return qobject_cast<CSkinListCtrl*>(
            window_->FindControl(kSkinListCtrl, QStringLiteral("file_list")));
    }
    QStringList TripColumn() const {
        QStringList trips;
        for (int item = 0; item < List()->GetItemCount(); ++item) {
            trips << List()->GetItemText(item, 1);
        }
        return trips;
    }
    // Goes the user's way, through Ctrl+Comma, and returns whatever window the commands then have,
    // or null when none opened. A Qt shortcut by default works only in the active window, so the
    // host is shown and made active before the key is sent.
    CViewerSettingsDlg* Open() {
        window_->show();
        window_->activateWindow();
        QApplication::setActiveWindow(window_.get());
        QTest::keyClick(window_.get(), Qt::Key_Comma, Qt::ControlModifier);
        return commands_->Window();
    }
    // Replaces the whole text of the field. ASSERT needs a function without a result and leaves
    // only this one: when the field is missing, the test records a failure and goes on.
    static void Type(CViewerSettingsDlg& dialog, const char* field, const QString& text) {
        auto* edit =
            qobject_cast<CEditEx*>(dialog.FindControl(kSkinEditBox, QString::fromLatin1(field)));
        ASSERT_NE(edit, nullptr) << field;
        edit->SetText(text);
    }
    // Reads through a backend of its own, not the shared one, so the answer comes from the file
    // and shows what has really been written.
    std::u16string StoredText(const char16_t* key, const char16_t* name) const {
        SettingsBackend reader;
        reader.SetFilePath(settingsFile_.toStdString());
        std::u16string value;
        reader.ReadText(SettingsRoot::CurrentUser, key, name, value);
        return value;
    }
    // A value that is not in the file gives nullopt, which keeps it apart from a stored 0.
    std::optional<uint32_t> StoredDword(const char16_t* key, const char16_t* name) const {
        SettingsBackend reader;
        reader.SetFilePath(settingsFile_.toStdString());
        uint32_t value = 0;
        if (!reader.ReadDword(SettingsRoot::CurrentUser, key, name, value)) {
            return std::nullopt;
        }
        return value;
    }

    QTemporaryDir config_;
    QString settingsFile_;
    // Declared before the variables bound to it, so it would outlive them if TearDown did not
    // release it first.
    std::unique_ptr<CAppRegistry> registry_;
    std::u16string archiveFolder_;
    uint32_t quota_ = 0;
    uint32_t speedUnit_ = 0;
    int unitChanges_ = 0;
    std::unique_ptr<CSkinDialog> window_;
    std::unique_ptr<CTripView> trips_;
    std::unique_ptr<CViewerSettingsCommands> commands_;
};

constexpr const char16_t* kTrips = u"Software\\Tark\\TARK810 Viewer\\Trips";
constexpr const char16_t* kArchive = u"Software\\Tark\\TARK810 Viewer\\Archive";
constexpr const char16_t* kConfig = u"Software\\Tark\\TARK810 Viewer\\Config";

TEST_F(ViewerSettingsWindowTest, SaveRegroupsTheListsTripsAtOnceAndStoresEveryValue) {
    ASSERT_EQ(TripColumn(), QStringList({"1", "1", "2"}));
    CViewerSettingsDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr) << "Ctrl+Comma opens the settings window";
    EXPECT_TRUE(dialog->isVisible());
    // It shows what is in use.
    const ViewerSettingTexts shown = dialog->FieldTexts();
    EXPECT_EQ(shown.archiveFolder, QStringLiteral("~/Videos/TARK810"));
    EXPECT_EQ(shown.tripGapSeconds, QStringLiteral("10"));
    EXPECT_EQ(shown.braking, QStringLiteral("0.45"));

    // Four texts and the unit are changed, while braking and acceleration stay as they were. The
    // checks below include the untouched braking value, 450, because a save stores it as well.
    Type(*dialog, "gap", QStringLiteral("60"));
    Type(*dialog, "folder", QStringLiteral("/srv/archive"));
    Type(*dialog, "quota", QStringLiteral("500"));
    Type(*dialog, "cornering", QStringLiteral("0.3"));
    auto* unit =
        qobject_cast<QComboBox*>(dialog->FindControl(kSkinComboBox, QStringLiteral("speed_unit")));
    ASSERT_NE(unit, nullptr);
    unit->setCurrentIndex(1);
    // Both the effect and the file are checked straight after this click, with the settings window
    // still open.
    ClickButton(*dialog, QStringLiteral("save"));

    EXPECT_EQ(dialog->Status(), QStringLiteral("Saved. The viewer uses the new settings now."));
    EXPECT_EQ(TripColumn(), QStringList({"1", "1", "1"})) << "one drive under a minute's gap";
    EXPECT_EQ(trips_->Trips().Rules().gapMs, 60000);
    // Typed as 0.3, stored as 300 thousandths, and given to the trips in g again.
    EXPECT_DOUBLE_EQ(trips_->Trips().Thresholds().corneringG, 0.3);
    EXPECT_EQ(speedUnit_, 1u);
    EXPECT_EQ(unitChanges_, 1);
    EXPECT_EQ(archiveFolder_, u"/srv/archive");
    // In the file now, not only at the close.
    EXPECT_EQ(StoredDword(kTrips, u"GapSeconds"), 60u);
    EXPECT_EQ(StoredDword(kTrips, u"CorneringMilliG"), 300u);
    EXPECT_EQ(StoredDword(kTrips, u"BrakingMilliG"), 450u);
    EXPECT_EQ(StoredDword(kConfig, u"SpeedUnit"), 1u);
    EXPECT_EQ(StoredDword(kArchive, u"QuotaGB"), 500u);
    EXPECT_EQ(StoredText(kArchive, u"Folder"), u"/srv/archive");

    // Back to a gap shorter than the pause: two drives again.
    Type(*dialog, "gap", QStringLiteral("10"));
    ClickButton(*dialog, QStringLiteral("save"));
    EXPECT_EQ(TripColumn(), QStringList({"1", "1", "2"}));
    // The count is still the one from the first save: this save leaves the unit at index 1, and
    // the callback is for changes only.
    EXPECT_EQ(unitChanges_, 1) << "the unit did not change this time";
}

TEST_F(ViewerSettingsWindowTest, AValueOutOfItsRangeIsNamedAndNothingIsAppliedOrStored) {
    CViewerSettingsDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The sentences are compared word for word, so a change to a range or to its wording has to be
    // made here too.
    const struct {
        const char* field;
        const char* text;
        const char* sentence;
    } cases[] = {
        {"gap", "0", "The trip gap must be a whole number of seconds from 1 to 3600."},
        {"gap", "ten", "The trip gap must be a whole number of seconds from 1 to 3600."},
        {"quota", "100001",
         "The archive quota must be a whole number of GB from 0 (no limit) to 100000."},
        {"braking", "5", "Harsh braking must be 0 (off) or from 0.05 to 4.00 g."},
        {"acceleration", "0.01", "Harsh acceleration must be 0 (off) or from 0.05 to 4.00 g."},
        {"cornering", "-0.4", "Sharp cornering must be 0 (off) or from 0.05 to 4.00 g."},
        {"folder", "archive",
         "The archive folder must be a full path, starting with / or ~/ (the home folder)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Puts the values in use back into the fields. Without it the bad text of the case before
        // would still be there, and the refusal could name that field instead of this one.
        dialog->ShowCurrent();
        // A good change beside the bad one: it is not applied either.
        Type(*dialog, c.field == std::string("gap") ? "quota" : "gap", QStringLiteral("60"));
        Type(*dialog, c.field, QString::fromLatin1(c.text));
        ClickButton(*dialog, QStringLiteral("save"));
        EXPECT_EQ(dialog->Status(), QString::fromLatin1(c.sentence));
        EXPECT_EQ(TripColumn(), QStringList({"1", "1", "2"}));
        // The good value was 60 in either field, so 10 and 0 here show that a refused save does
        // not apply the valid part.
        EXPECT_EQ(trips_->TripSettings().gapSeconds, 10u);
        EXPECT_EQ(quota_, 0u);
        // The file does not exist at all, which also shows that loading and binding in SetUp write
        // nothing.
        EXPECT_FALSE(QFile::exists(settingsFile_)) << "nothing was written";
    }
}

TEST_F(ViewerSettingsWindowTest, BrowseFillsTheFolderFromTheFolderBrowser) {
    CViewerSettingsDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    QString asked;
    // The handler stands in for the folder browser and records where it was asked to start. It
    // holds a reference to a local variable, so the previous handler has to be put back before
    // this test ends.
    const BrowseForFolderHandler previous =
        SetBrowseForFolderHandler([&](const BrowseForFolderRequest& request) {
            asked = request.startFolder;
            return QStringLiteral("/media/big/archive");
        });
    ClickButton(*dialog, QStringLiteral("browse"));
    SetBrowseForFolderHandler(previous);
    // The field shows ~/Videos/TARK810, but the browser is given the full path with the home
    // folder in place of the ~.
    EXPECT_EQ(asked, QDir::homePath() + QStringLiteral("/Videos/TARK810"));
    EXPECT_EQ(dialog->FieldTexts().archiveFolder, QStringLiteral("/media/big/archive"));
}

TEST_F(ViewerSettingsWindowTest, ASkinWithoutTheWindowLeavesTheKeyAndButtonWithoutEffect) {
    // Emptied after SetUp, when the host window is already built: the host goes on working, and
    // only the description of the settings window can no longer be found. Both ways in, the key
    // and the button, must then do nothing. SetUp adds that description again for each test.
    CSkinResources::Instance().Clear();
    EXPECT_EQ(Open(), nullptr);
    ClickButton(*window_, QStringLiteral("prefs"));
    EXPECT_EQ(commands_->Window(), nullptr);
    EXPECT_EQ(TripColumn(), QStringList({"1", "1", "2"}));
}

}  // namespace
