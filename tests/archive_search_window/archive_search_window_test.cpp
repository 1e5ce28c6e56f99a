/*
 * Drives the archive search window against a real archive: the command line tool makes a demo card
 * and imports it once, and the cases share the result. Each case gets a fresh dialog whose host
 * callbacks supply the archive folder and record what would be played. Helpers fill in the fields
 * by control name, press the find button and pump events until the search ends; the cases then
 * read the status line, the result list and the recorded calls. The last test stands apart from
 * the fixture and checks the button that opens the window.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "../app/viewer_fixture.h"
#include "archive/archive_import.h"
#include "archive/archive_index.h"
#include "archive_search_window/archive_search_commands.h"
#include "archive_search_window/archive_search_dlg.h"
#include "archive_search_window/archive_search_form.h"
#include "controls/edit_ex.h"
#include "controls/skin_list_ctrl.h"
#include "skin/control_kind_table.h"
#include "skin/skin_date_time_picker.h"
#include "skin/skin_resources.h"

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so it is not deleted here.
static const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ViewerTestEnvironment);

namespace {

// Returns true only for a normal exit with code 0. If the tool cannot start or runs longer than
// two minutes, the output is left untouched; otherwise it holds standard output followed by
// standard error, which the callers print when an assertion fails.
bool RunTool(const QStringList& arguments, QString* output) {
    QProcess tool;
    tool.start(QStringLiteral(TARK_TOOL), arguments);
    if (!tool.waitForFinished(120000)) {
        return false;
    }
    *output = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QString SourceFile(const char* relative) {
    QFile file(QStringLiteral(TARK_SKIN_SOURCE_DIR "/") + QString::fromLatin1(relative));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one. An unreadable file is reported and gives an empty string.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return QString::fromUtf8(file.readAll());
}

// A demo card imported once for every case, and a point the track of one of its recordings
// passes.
class ArchiveSearchWindowTest : public ::testing::Test {
protected:
    // Runs once before the first case. The folder and path are held by pointer so that
    // TearDownTestSuite decides when they go; deleting the temporary folder also removes the card
    // and the archive in it.
    static void SetUpTestSuite() {
        folder_ = new QTemporaryDir;
        const QString card = folder_->filePath(QStringLiteral("card"));
        archive_ = new QString(folder_->filePath(QStringLiteral("archive")));
        QString output;
        ASSERT_TRUE(
            RunTool({QStringLiteral("make-demo-card"), card, QStringLiteral("--minutes"),
                     QStringLiteral("0.3"), QStringLiteral("--size"), QStringLiteral("320x180"),
                     QStringLiteral("--fps"), QStringLiteral("5")},
                    &output))
            << output.toStdString();
        ASSERT_TRUE(RunTool(
            {QStringLiteral("import"), card, QStringLiteral("--archive"), *archive_}, &output))
            << output.toStdString();
        std::string error;
        const std::unique_ptr<ArchiveIndex> index = OpenSqliteArchiveIndexForReading(
            ArchiveIndexPath(QFile::encodeName(*archive_).toStdString()), &error);
        ASSERT_NE(index, nullptr) << error;
        for (const ArchivedRecording& recording : index->AllRecordings()) {
            const std::vector<TrackPoint> track = index->TrackOf(recording.relativePath);
            // Takes the first front recording that has at least three points, so the middle one is
            // neither the start nor the end: with 3 points it is index 1. Once target_ is set,
            // later recordings are passed over.
            if (recording.channel == RecordingChannel::kFront && track.size() > 2 &&
                target_.empty()) {
                target_ = recording.relativePath;
                point_ = track[track.size() / 2];
            }
        }
        ASSERT_FALSE(target_.empty()) << "the demo card's recordings carry GPS tracks";
    }
    static void TearDownTestSuite() {
        delete archive_;
        delete folder_;
    }

    // The window's description is registered before InitDialog, since the controls that the
    // helpers look up by name come from it. The folder callback reads folderInUse_ each time it is
    // called, so a case can change the folder after the dialog has been built.
    void SetUp() override {
        AddDescription(u"search.xml", SourceFile("descriptions/search.xml"));
        ArchiveSearchWindowHost host;
        host.archiveFolder = [this] { return folderInUse_; };
        host.play = [this](const QString& front, const QString& rear, int64_t offsetMs) {
            played_.push_back({front, rear, offsetMs});
        };
        folderInUse_ = *archive_;
        dialog_ = std::make_unique<CArchiveSearchDlg>(std::move(host));
        ASSERT_TRUE(dialog_->InitDialog());
    }

    // An assertion that fails in this or another helper returns from the helper alone; the case
    // itself carries on.
    void Type(const char* field, const QString& text) {
        auto* edit =
            qobject_cast<CEditEx*>(dialog_->FindControl(kSkinEditBox, QString::fromLatin1(field)));
        ASSERT_NE(edit, nullptr) << field;
        edit->SetText(text);
    }
    // The entry is a position in the list, so constants such as kNearPoint have to match the order
    // of the combo box entries.
    void Choose(const char* list, int entry) {
        auto* box = qobject_cast<QComboBox*>(
            dialog_->FindControl(kSkinComboBox, QString::fromLatin1(list)));
        ASSERT_NE(box, nullptr) << list;
        box->setCurrentIndex(entry);
    }
    // Date and time are separate controls, so each end of the range is written twice, once to each
    // picker. The pickers are written even when the range is switched off.
    void SetRange(bool on, const QDateTime& from, const QDateTime& to) {
        auto* box = qobject_cast<QCheckBox*>(
            dialog_->FindControl(kSkinCheckBox, QStringLiteral("time_range")));
        ASSERT_NE(box, nullptr);
        box->setChecked(on);
        const struct {
            int kind;
            const char* name;
            QDateTime value;
        } pickers[] = {{kSkinDate, "from_date", from},
                       {kSkinTime, "from_time", from},
                       {kSkinDate, "to_date", to},
                       {kSkinTime, "to_time", to}};
        for (const auto& picker : pickers) {
            auto* edit = qobject_cast<CSkinDateTimePicker*>(
                dialog_->FindControl(picker.kind, QString::fromLatin1(picker.name)));
            ASSERT_NE(edit, nullptr) << picker.name;
            edit->SetSystemTime(picker.value);
        }
    }
    void SearchNearTarget(double radiusM) {
        Choose("place", kNearPoint);
        // Six decimals keep the typed position within about 0.1 m of the track point, far less
        // than the 30 m radius the cases use.
        Type("latitude", QString::number(point_.latitude, 'f', 6));
        Type("longitude", QString::number(point_.longitude, 'f', 6));
        Type("radius", QString::number(radiusM));
        Find();
    }
    // The search may still be running when the click returns, so events are processed until the
    // dialog says it is done. After 20 seconds the wait ends and the assertion fails, so a stuck
    // search cannot hang the run. A search refused at once skips the loop.
    void Find() {
        ClickButton(*dialog_, QStringLiteral("find"));
        QElapsedTimer clock;
        clock.start();
        while (dialog_->Searching() && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_FALSE(dialog_->Searching());
    }
    CSkinListCtrl* Results() const {
        return qobject_cast<CSkinListCtrl*>(
            dialog_->FindControl(kSkinListCtrl, QStringLiteral("results")));
    }
    // Gives the row that shows the target recording, or -1 if it was not found.
    int ItemOfTarget() const {
        for (int item = 0; item < Results()->GetItemCount(); ++item) {
            // A row's value is an index into Hits(), so the lookup does not rely on rows and hits
            // being in the same order.
            const int hit = Results()->GetItemValue(item);
            if (dialog_->Hits()[static_cast<size_t>(hit)].recording.relativePath == target_) {
                return item;
            }
        }
        return -1;
    }

    // One call of the host's play callback, kept so that a case can compare it.
    struct Played {
        QString front;
        QString rear;
        int64_t offsetMs = 0;
    };
    static QTemporaryDir* folder_;
    static QString* archive_;
    // Path of the chosen recording relative to the archive folder, as the index stores it.
    static std::string target_;
    static TrackPoint point_;
    QString folderInUse_;
    std::unique_ptr<CArchiveSearchDlg> dialog_;
    std::vector<Played> played_;
};

QTemporaryDir* ArchiveSearchWindowTest::folder_ = nullptr;
QString* ArchiveSearchWindowTest::archive_ = nullptr;
std::string ArchiveSearchWindowTest::target_;
TrackPoint ArchiveSearchWindowTest::point_;

TEST_F(ArchiveSearchWindowTest, APlaceOfTheCardFindsItsRecordingAndADoubleClickPlaysItAtThePass) {
    SearchNearTarget(30);
    const int item = ItemOfTarget();
    ASSERT_GE(item, 0) << dialog_->Status().toStdString();
    EXPECT_TRUE(dialog_->Status().contains(QStringLiteral(" found.")))
        << dialog_->Status().toStdString();
    // Start, kind, length, the time it passes, moments.
    EXPECT_EQ(Results()->GetItemText(item, 1).left(10), QStringLiteral("2026-03-14"));
    EXPECT_EQ(Results()->GetItemText(item, 2), QStringLiteral("Normal"));
    EXPECT_FALSE(Results()->GetItemText(item, 4).isEmpty());

    // Calls the handler directly with the row and column 0 in place of a mouse event.
    dialog_->OnResultDoubleClick(item, 0);
    ASSERT_EQ(played_.size(), 1u);
    // The host is given a full path, although the index holds a relative one.
    EXPECT_EQ(played_[0].front, QDir(*archive_).filePath(QString::fromStdString(target_)));
    EXPECT_TRUE(QFileInfo::exists(played_[0].front));
    EXPECT_TRUE(played_[0].rear.endsWith(QStringLiteral("_R.mp4")))
        << played_[0].rear.toStdString();
    EXPECT_TRUE(QFileInfo::exists(played_[0].rear));
    // Where the track comes closest to the point, within the 30 m (a few seconds of driving).
    EXPECT_NEAR(static_cast<double>(played_[0].offsetMs), point_.timeMs, 5000);
    // The pass lies around the middle of the track, so playing from the very start would be wrong.
    EXPECT_GT(played_[0].offsetMs, 0);
}

// The same search near the target is repeated under different filters. The dialog is shared by the
// cases, so each one sets the range and the kind again and nothing carries over from the case
// before.
TEST_F(ArchiveSearchWindowTest, TheTimeRangeAndKindNarrowTheResults) {
    // Midnight at the start of the card's day. The range for the day before therefore ends at
    // 23:59 on 13 March, one minute short of it.
    const QDateTime day(QDate(2026, 3, 14), QTime(0, 0));
    const struct {
        const char* what;
        bool range;
        QDateTime from;
        QDateTime to;
        int kind;
        bool found;
    } cases[] = {
        {"the card's day", true, day, day.addDays(1), kAnyKind, true},
        {"the day before", true, day.addDays(-1), day.addSecs(-60), kAnyKind, false},
        {"any time, normal", false, {}, {}, kNormalKind, true},
        {"any time, parking", false, {}, {}, kParkingKind, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetRange(c.range, c.from, c.to);
        Choose("kind", c.kind);
        SearchNearTarget(30);
        EXPECT_EQ(ItemOfTarget() >= 0, c.found) << dialog_->Status().toStdString();
    }
}

TEST_F(ArchiveSearchWindowTest, AFieldOutOfItsRangeOrNoArchiveIsSaidInOneSentence) {
    // The first three cases use the real archive with one bad field each, so the sentence can come
    // only from that field. The last two have valid fields and a folder that cannot be searched.
    const struct {
        const char* latitude;
        const char* longitude;
        const char* radius;
        const char* folder;  // null: the archive
        const char* sentence;
    } cases[] = {
        {"91", "10", "50", nullptr, "The latitude must be a number of degrees from -90 to 90."},
        {"48.1", "east", "50", nullptr,
         "The longitude must be a number of degrees from -180 to 180."},
        {"48.1", "11.5", "0", nullptr, "The radius must be from 1 to 100000 metres."},
        {"48.1", "11.5", "50", "missing",
         "There is no archive at %1 yet. Import a card into it first, or choose its folder in "
         "the viewer's settings."},
        {"48.1", "11.5", "50", "",
         "The archive at %1 has no index. Import a card into it, or rebuild its index "
         "(tark810-tool archive reindex)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        // Made anew for each case and kept until its end, so the folder still exists while the
        // search looks at it.
        QTemporaryDir empty;
        folderInUse_ = c.folder == nullptr
                           ? *archive_
                           : QDir(empty.path()).filePath(QString::fromLatin1(c.folder));
        // An empty name stands for the temporary folder itself, which exists but has no index;
        // "missing" names a folder inside it that was never created.
        if (c.folder != nullptr && *c.folder == '\0') {
            folderInUse_ = empty.path();
        }
        Choose("place", kNearPoint);
        Type("latitude", QString::fromLatin1(c.latitude));
        Type("longitude", QString::fromLatin1(c.longitude));
        Type("radius", QString::fromLatin1(c.radius));
        Find();
        QString sentence = QString::fromLatin1(c.sentence);
        // The path is known only at run time, so it is filled in here for the sentences that name
        // the folder.
        if (sentence.contains(QStringLiteral("%1"))) {
            sentence = sentence.arg(folderInUse_);
        }
        EXPECT_EQ(dialog_->Status(), sentence);
        // A refused search must leave no rows in the list.
        EXPECT_EQ(Results()->GetItemCount(), 0);
    }
}

TEST_F(ArchiveSearchWindowTest, TheMapsVisibleAreaIsAskedAndWithoutAMapSaidSo) {
    // The map's answer: a box around the point finds the recording; a map with none says so.
    std::optional<GeoBox> shown = GeoBox{point_.latitude - 0.001, point_.latitude + 0.001,
                                         point_.longitude - 0.001, point_.longitude + 0.001};
    ArchiveSearchWindowHost host;
    host.archiveFolder = [] { return *archive_; };
    // Captures the area by reference, so resetting it further down changes the answer for the same
    // dialog. The answer is given within the call itself.
    host.visibleArea = [&shown](const std::function<void(std::optional<GeoBox>)>& answer) {
        answer(shown);
    };
    // Replaces the dialog made by SetUp, whose host has no visibleArea callback.
    dialog_ = std::make_unique<CArchiveSearchDlg>(std::move(host));
    ASSERT_TRUE(dialog_->InitDialog());
    Choose("place", kVisibleArea);
    Find();
    EXPECT_GE(ItemOfTarget(), 0) << dialog_->Status().toStdString();
    // From here the map answers with no area, and the second search has to end with a sentence
    // instead of results.
    shown.reset();
    Find();
    EXPECT_EQ(dialog_->Status(),
              QStringLiteral("The map shows no area yet. Show the map, or search near a point."));
}

TEST(ArchiveSearchCommandsTest, ASkinWithoutTheWindowLeavesTheKeyAndButtonWithoutEffect) {
    // The skin resources are shared by the whole process, so the description that earlier cases
    // registered has to be cleared for the window to be missing.
    CSkinResources::Instance().Clear();
    CSkinDialog window(CSkinDialog::kSkinTemplateId);
    window.InitDialog();
    ASSERT_TRUE(window.LoadSkinText(QStringLiteral(
        R"(<skin width="100" height="60"><control name="search" x="0" y="0" width="20" height="20" visible="true"/></skin>)")));
    CArchiveSearchCommands commands(&window, {});
    commands.Bind();
    // With no description registered, the click must do nothing and create no window.
    ClickButton(window, QStringLiteral("search"));
    EXPECT_EQ(commands.Window(), nullptr);
    // The commands are not bound again: the next click finds the new description, which shows that
    // it is looked up at the click and not in Bind.
    AddDescription(u"search.xml", SourceFile("descriptions/search.xml"));
    ClickButton(window, QStringLiteral("search"));
    ASSERT_NE(commands.Window(), nullptr);
    EXPECT_TRUE(commands.Window()->isVisible());
}

}  // namespace
