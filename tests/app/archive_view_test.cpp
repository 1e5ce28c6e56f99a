// The archive opened by days in the main window: a demo card imported by the tool into an
// archive, the built default skin, real playback off screen.

#include "archive_browser/archive_view.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "app/keep_command.h"
#include "app/tark810_dlg.h"
#include "archive/archive_import.h"
#include "archive/archive_index.h"
#include "archive/archive_writer_lock.h"
#include "archive_browser/archive_dlg.h"
#include "controls/calendar_ctrl.h"
#include "controls/skin_list_ctrl.h"
#include "controls/trip_timeline.h"
#include "demo_card.h"
#include "password/password_hash.h"
#include "playback/gst_support.h"
#include "playback/vrk_player.h"
#include "playback_test_support.h"
#include "skin/control_kind_table.h"
#include "skin/skin_pack_reader.h"
#include "skin/skin_pack_writer.h"
#include "skin/skin_resources.h"
#include "telemetry/map_ctrl.h"
#include "viewer_fixture.h"

namespace {

// Limit in milliseconds for the waits on the list, playback and the keep command. They work
// through the event loop, so the tests wait for a condition instead of checking at once.
constexpr int kSettleMs = 8000;

// The tests share one program folder, demo card and imported archive, as making them is slow; each
// test has its own settings and its own message box recorder. Because the archive is shared, a
// test that changes it must put it back, as the one for key K does by ending unmarked.
class ArchiveViewTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(EnsureGstInitialised());
        // googletest can run the suite's set-up again, for instance when tests are repeated; the
        // folder made the first time is then used on.
        if (root_ != nullptr) {
            return;
        }
        root_ = std::make_unique<QTemporaryDir>();
        MakeDefaultSkinProgramFolder(root_->path());
        // A failed ASSERT inside the helper returns from the helper only, so the failure has to be
        // asked for here to stop the set-up.
        if (HasFatalFailure()) {
            return;
        }
        DemoCardSpec spec;
        spec.root = (root_->path() + QStringLiteral("/card")).toStdString();
        // Three seconds at 15 frames a second are 45 frames: enough to play and seek in, and quick
        // to make and import.
        spec.recordingMs = 3000;
        spec.fps = 15;
        DemoCardResult result;
        std::string error;
        ASSERT_TRUE(WriteDemoCard(spec, &result, &error)) << error;
        recordings_ = result.recordings;
        for (const std::string& file : result.files) {
            // The first file under NORMAL/ with "_F." in its name is taken; the test for key K
            // later plays it straight from the card.
            if (cardRecording_.isEmpty() && file.find("NORMAL/") != std::string::npos &&
                file.find("_F.") != std::string::npos) {
                cardRecording_ = QString::fromStdString(spec.root + "/" + file);
            }
        }
        QProcess import;
        import.start(QStringLiteral(TARK_TOOL),
                     {QStringLiteral("import"), QString::fromStdString(spec.root),
                      QStringLiteral("--archive"), Archive()});
        // The import runs to its end in a process of its own before a window opens the archive, so
        // no test meets a half-written index.
        ASSERT_TRUE(import.waitForFinished(120000));
        ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    }

    static QString Archive() { return root_->path() + QStringLiteral("/archive"); }

protected:
    void SetUp() override {
        // The test's name serves as the company in the settings, so what one test stores does not
        // show up in another.
        company_ =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The hash belongs to the password that Started types into the prompt; the two must change
        // together.
        StoreText(company_, QString(), QStringLiteral("Signature"), HashPassword(u"abc"));
    }
    // The working directory belongs to the whole process, so one set during a test would otherwise
    // carry over to the next.
    void TearDown() override { QDir::setCurrent(QDir::tempPath()); }

    // The program folder's settings with the archive folder, and its executable.
    QString Program(const QString& folder, const QString& archive) {
        // The archive section goes in just before the closing tag. The file is written anew at
        // each call, so in the shared folder it holds the settings of the test now running.
        QString text = DefaultSkinSettings(company_);
        text.replace(QStringLiteral("</AppRegistry>"),
                     QStringLiteral("  <section name=\"Archive\">\n"
                                    "    <key type=\"string\" default=\"%1\">Folder</key>\n"
                                    "  </section>\n</AppRegistry>")
                         .arg(archive));
        // What an earlier window stored would win over the description's default.
        StoreText(company_, QStringLiteral("Archive"), QStringLiteral("Folder"),
                  archive.toStdU16String());
        QFile file(folder + QStringLiteral("/viewer.xml"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        return folder + QStringLiteral("/viewer");
    }

    std::unique_ptr<CTARK810Dlg> Started(const QString& executable) {
        auto window = std::make_unique<CTARK810Dlg>(executable);
        {
            // The password prompt is modal and blocks inside InitDialog, so its answer has to be
            // lined up beforehand. The block ends the script once the prompt is past.
            ModalScript script;
            EnterPassword(script, QStringLiteral("abc"));
            window->InitDialog();
        }
        EXPECT_TRUE(window->Ready());
        window->show();
        window->activateWindow();
        // Activation is also set directly, without relying on a window manager: keys meant for the
        // window's shortcuts need it active.
        QApplication::setActiveWindow(window.get());
        return window;
    }

    static CSkinListCtrl* List(CTARK810Dlg& window) {
        return qobject_cast<CSkinListCtrl*>(
            window.FindControl(kSkinListCtrl, QStringLiteral("file_list")));
    }

    static std::unique_ptr<QTemporaryDir> root_;
    static int recordings_;
    static QString cardRecording_;  // a front file of the card, outside the archive
    QString company_;
    MessageBoxRecorder boxes_;
};

std::unique_ptr<QTemporaryDir> ArchiveViewTest::root_;
int ArchiveViewTest::recordings_ = 0;
QString ArchiveViewTest::cardRecording_;

// Follows the whole path of a day: key A opens the archive, a click in the calendar lists and
// plays the recordings, and a click on a route jumps into one of them. The steps build on each
// other, hence the ASSERTs on each thing the next step needs.
TEST_F(ArchiveViewTest, ADayChosenListsAndPlaysItsRecordingsAndARoutePlaysFromItsPoint) {
    auto window = Started(Program(root_->path(), Archive()));
    QTest::keyClick(window.get(), Qt::Key_A);
    CArchiveView* view = window->ArchiveView();
    ASSERT_NE(view, nullptr);
    CArchiveDlg* archive = view->Window();
    ASSERT_NE(archive, nullptr) << "key A opens the archive";
    EXPECT_TRUE(archive->isVisible());
    CCalendarCtrl* calendar = archive->Calendar();
    ASSERT_NE(calendar, nullptr);
    // The demo card drives on one day, with an event recording; its month is shown.
    const std::map<int64_t, bool> days = calendar->Model().days;
    // Must stop the test if it fails, since begin() is read right after.
    ASSERT_EQ(days.size(), 1u);
    const int64_t day = days.begin()->first;
    EXPECT_TRUE(days.begin()->second);
    EXPECT_TRUE(calendar->Model().month.Holds(day));

    // The rectangle comes from the calendar itself, so the click hits the day whatever size the
    // skin gives the control.
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->DayRect(day).center());
    CSkinListCtrl* list = List(*window);
    ASSERT_TRUE(SpinUntil([&] { return list->GetItemCount() == recordings_; }, kSettleMs))
        << list->GetItemCount();
    for (const QString& path : window->Recordings()) {
        EXPECT_TRUE(path.startsWith(Archive() + QStringLiteral("/"))) << path.toStdString();
    }
    // Kinds come from the archive's folders as from a card's.
    bool eventListed = false;
    for (int i = 0; i < list->GetItemCount(); ++i) {
        // A row's value, not its row number, is its index in Recordings(), so the check holds
        // however the list is sorted.
        eventListed =
            eventListed ||
            window->Recordings().at(list->GetItemValue(i)).contains(QStringLiteral("/EVENT/"));
    }
    EXPECT_TRUE(eventListed);
    ASSERT_TRUE(
        SpinUntil([&] { return window->Player()->GetState() == CVrkPlayer::kPlaying; }, kSettleMs));
    EXPECT_EQ(window->CurrentFile(), window->Recordings().at(list->GetItemValue(0)));
    auto* timeline = qobject_cast<CTripTimeline*>(
        window->FindControl(kSkinTimeline, QStringLiteral("trip_timeline")));
    ASSERT_NE(timeline, nullptr);
    // The timeline may get its trips after the list is filled, so this is a separate wait.
    ASSERT_TRUE(SpinUntil([&] { return !timeline->Model().trips.empty(); }, kSettleMs));
    EXPECT_TRUE(archive->Note().contains(QStringLiteral("recordings on")))
        << archive->Note().toStdString();

    // The day's routes on the window's map; a click on the last route's middle plays that
    // recording from that point.
    CMapCtrl* map = archive->Map();
    ASSERT_NE(map, nullptr);
    ASSERT_FALSE(map->Routes().empty());
    const int route = static_cast<int>(map->Routes().size()) - 1;
    // A point in the middle lies some way into the recording; at the first point, playing from the
    // start would look the same as a jump.
    const int point = static_cast<int>(map->Routes().back().size()) / 2;
    const std::optional<ArchiveRouteTarget> target =
        view->Days().TargetOf(static_cast<size_t>(route), static_cast<size_t>(point));
    ASSERT_TRUE(target.has_value());
    // Guards the position check at the end, which an offset of zero would let pass without any
    // seek.
    ASSERT_GT(target->offsetMs, 0);
    // The signal is sent directly instead of clicking the map, so the route and point are exactly
    // those `target` was looked up with.
    emit map->RouteClicked(route, point);
    const QString path = QString::fromStdString(target->path);
    ASSERT_TRUE(SpinUntil(
        [&] {
            // Both conditions are needed: the player is already playing the day's first recording
            // when the route is chosen.
            return window->CurrentFile() == path &&
                   window->Player()->GetState() == CVrkPlayer::kPlaying;
        },
        kSettleMs))
        << window->CurrentFile().toStdString() << " not " << target->path;
    EXPECT_EQ(list->GetItemCount(), recordings_) << "the day stays listed";
    // The seek may land up to 200 ms early, which is three frames at 15 a second.
    EXPECT_GE(window->Player()->GetPosition(), target->offsetMs - 200);
    EXPECT_TRUE(boxes_.boxes.empty());
}

// Checks the mark in the archive's index on disk as well as the sentence shown, through marking, a
// blocked attempt and unmarking. At the end a recording outside the archive is tried, which cannot
// be marked.
TEST_F(ArchiveViewTest, KeyKMarksTheArchivesRecordingOnScreenKeptAndASecondPressUnmarksIt) {
    auto window = Started(Program(root_->path(), Archive()));
    QTest::keyClick(window.get(), Qt::Key_A);
    CArchiveDlg* archive = window->ArchiveView()->Window();
    ASSERT_NE(archive, nullptr);
    CCalendarCtrl* calendar = archive->Calendar();
    const int64_t day = calendar->Model().days.begin()->first;
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->DayRect(day).center());
    ASSERT_TRUE(
        SpinUntil([&] { return window->Player()->GetState() == CVrkPlayer::kPlaying; }, kSettleMs));
    // The archive window was opened over the main one, so the main window is made active again for
    // its key K.
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    const QString playing = window->CurrentFile();
    ASSERT_TRUE(playing.startsWith(Archive() + QStringLiteral("/"))) << playing.toStdString();
    // The index knows recordings by their path inside the archive; the added 1 skips the slash
    // after the archive's folder.
    const std::string relative = playing.mid(Archive().size() + 1).toStdString();
    // Opens the index afresh at each call, so the answer comes from the file and not from anything
    // the window remembers. A recording without an entry fails the test and counts as not kept.
    const auto kept = [&] {
        std::string error;
        auto index =
            OpenSqliteArchiveIndexForReading(ArchiveIndexPath(Archive().toStdString()), &error);
        EXPECT_NE(index, nullptr) << error;
        const std::optional<ArchivedRecording> entry =
            index ? index->AtPath(relative) : std::nullopt;
        EXPECT_TRUE(entry.has_value()) << relative;
        return entry && entry->kept;
    };
    CKeepCommand* keep = window->KeepCommand();
    ASSERT_NE(keep, nullptr);
    // The command finishes some time after the key, so this waits until it is idle and says
    // exactly the expected sentence. The note on screen only has to begin with it, as more text
    // may follow.
    const auto press = [&](const QString& says) {
        QTest::keyClick(window.get(), Qt::Key_K);
        EXPECT_TRUE(
            SpinUntil([&] { return !keep->Busy() && keep->LastSentence() == says; }, kSettleMs))
            << keep->LastSentence().toStdString() << " not " << says.toStdString();
        ASSERT_NE(window->PlaybackNote(), nullptr);
        EXPECT_TRUE(window->PlaybackNote()->isVisible());
        EXPECT_TRUE(window->PlaybackNote()->text().startsWith(says))
            << window->PlaybackNote()->text().toStdString();
    };
    // The first press proves something only if the recording starts out unmarked.
    ASSERT_FALSE(kept());

    // The rows run in order and each starts from the state the one before left: marked, still
    // marked while another writer holds the lock, then unmarked.
    const struct {
        const char* what;
        bool importRuns;  // another writer holds the archive meanwhile
        QString says;
        bool kept;
    } presses[] = {
        {"a first press", false, QString::fromLatin1(CKeepCommand::kKeptText), true},
        {"while an import writes", true, QStringLiteral("Another import"), true},
        {"a second press", false, QString::fromLatin1(CKeepCommand::kUnkeptText), false},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.what);
        // Made anew in each pass, so a lock taken for the import row is gone before the second
        // press.
        ArchiveWriterLock other;
        std::string error;
        // This row does not use press(): only the beginning of the sentence is fixed here, while
        // press() compares all of it.
        if (p.importRuns) {
            ASSERT_TRUE(other.Acquire(Archive().toStdString(), &error)) << error;
            QTest::keyClick(window.get(), Qt::Key_K);
            EXPECT_TRUE(
                SpinUntil([&] { return !keep->Busy() && keep->LastSentence().startsWith(p.says); },
                          kSettleMs))
                << keep->LastSentence().toStdString();
        } else {
            press(p.says);
        }
        // Read while `other` still holds the lock in the import row, which shows that the refused
        // press left the mark alone.
        EXPECT_EQ(kept(), p.kept);
    }

    // A recording of the card is no recording of the archive.
    ASSERT_FALSE(cardRecording_.isEmpty());
    // Played by its path on the card, so the file on screen has no entry in the index although its
    // content was imported.
    ASSERT_TRUE(window->PlayRecordingAt(cardRecording_, QString(), 0));
    press(QString::fromLatin1(CKeepCommand::kNotInArchiveText));
    // The note goes by itself.
    EXPECT_TRUE(SpinUntil([&] { return !window->PlaybackNote()->isVisible(); }, 8000));
    EXPECT_TRUE(boxes_.boxes.empty());
}

// Three stages of an archive that cannot show a day: no folder, a folder without an index, and an
// index without recordings. Each gets its own sentence in the window's note and none raises a
// message box.
TEST_F(ArchiveViewTest, AnArchiveWithoutIndexOrRecordingsSaysSoInASentence) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MakeDefaultSkinProgramFolder(folder.path());
    const QString missing = folder.path() + QStringLiteral("/nowhere");
    const QString unindexed = folder.path() + QStringLiteral("/unindexed");
    QDir().mkpath(unindexed);
    const QString empty = folder.path() + QStringLiteral("/empty");
    QDir().mkpath(empty);
    {
        // An index with no recording: as a first import of an empty card leaves it.
        QProcess import;
        // An empty DCIM folder gives the tool a card to import that has no recordings on it.
        QDir().mkpath(folder.path() + QStringLiteral("/blank/DCIM"));
        import.start(QStringLiteral(TARK_TOOL),
                     {QStringLiteral("import"), folder.path() + QStringLiteral("/blank"),
                      QStringLiteral("--archive"), empty});
        ASSERT_TRUE(import.waitForFinished(60000));
    }
    const struct {
        QString archive;
        QString says;
    } cases[] = {
        {missing, QStringLiteral("There is no archive in \"%1\" yet").arg(missing)},
        {unindexed, QStringLiteral("The archive \"%1\" has no index").arg(unindexed)},
        {empty, QStringLiteral("The archive \"%1\" holds no recordings yet.").arg(empty)},
    };
    for (const auto& c : cases) {
        // Each case starts a new window, after Program has replaced the stored archive folder with
        // the one of this case.
        auto window = Started(Program(folder.path(), c.archive));
        window->OnArchive();
        CArchiveDlg* archive = window->ArchiveView()->Window();
        ASSERT_NE(archive, nullptr);
        // Only the start is compared, so a sentence may go on with advice after the part given
        // here.
        EXPECT_TRUE(archive->Note().startsWith(c.says)) << archive->Note().toStdString();
        EXPECT_TRUE(archive->Calendar()->Model().days.empty());
        // A click on a day lists nothing and keeps the list as it was.
        CCalendarCtrl* calendar = archive->Calendar();
        // The model has no day whose rectangle could be asked for, so the click goes to a cell of
        // the grid by its position.
        QTest::mouseClick(calendar, Qt::LeftButton, {},
                          calendar->Drawer().CellRect(calendar->size(), 2, 2).center());
        EXPECT_EQ(List(*window)->GetItemCount(), 0);
    }
    EXPECT_TRUE(boxes_.boxes.empty());
}

// Builds a cut copy of the default skin and checks that the viewer still starts with it. Key A
// then has to answer with a single message instead of opening a window.
TEST_F(ArchiveViewTest, ASkinWithoutTheArchiveWindowHasNoButtonAndKeyASaysSo) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The built pack without the archive window and without the archive button.
    CSkinResources pack;
    // Reads into a store of its own, not the shared instance, so the uncut pack does not become
    // the one the viewer finds.
    CSkinPackReader reader(pack);
    ASSERT_EQ(reader.Read((root_->path() + QStringLiteral("/tark810.vrk")).toStdString()),
              CSkinPackReader::kOk);
    CSkinPackWriter writer;
    for (const std::u16string& name : pack.DescriptionNames()) {
        if (name == u"archive.xml") {
            continue;
        }
        QString text = QString::fromUtf16(pack.FindDescription(name));
        if (name == u"viewer.xml") {
            const qsizetype start = text.indexOf(QStringLiteral("<control name=\"archive\""));
            ASSERT_GE(start, 0);
            // Cuts from the opening tag to the end of the next closing tag; 10 is the length of
            // "</control>", which indexOf leaves out.
            text.remove(start, text.indexOf(QStringLiteral("</control>"), start) + 10 - start);
        }
        ASSERT_TRUE(writer.AddDescription(name, text.toStdU16String()));
    }
    // Documents are copied unchanged, so the two packs differ only in the archive's window and
    // button.
    for (const std::u16string& name : pack.DocumentNames()) {
        ASSERT_TRUE(writer.AddDocument(name, pack.FindDocument(name)));
    }
    ASSERT_TRUE(writer.Write((folder.path() + QStringLiteral("/tark810.vrk")).toStdString()));
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/skin"),
                            folder.path() + QStringLiteral("/skin")));
    // The pack a window before loaded leaves its descriptions in the process's store.
    CSkinResources::Instance().Clear();
    // The archive folder given is the good one, so what is missing can only be due to the skin.
    auto window = Started(Program(folder.path(), Archive()));
    EXPECT_EQ(window->FindControl(kSkinImgButton, QStringLiteral("archive")), nullptr);
    EXPECT_FALSE(window->ArchiveView()->Available());
    QTest::keyClick(window.get(), Qt::Key_A);
    // Stops the test when no box came up, as front() below needs one.
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes.front().text, QString::fromLatin1(CArchiveView::kNoViewText));
    EXPECT_EQ(window->ArchiveView()->Window(), nullptr);
    // The window goes first, while the descriptions it was built from still exist. Clearing the
    // store afterwards keeps the cut pack from reaching a later test in the same process.
    window.reset();
    CSkinResources::Instance().Clear();
}

}  // namespace
