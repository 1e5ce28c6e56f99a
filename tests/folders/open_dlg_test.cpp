/*
 * Drives the folder window, COpenDlg, and the folder browser behind it against a temporary card of
 * empty recordings. The fixture replaces the browser with a handler that records each request and
 * answers from a queue, so a test decides beforehand what the user picks. Run then opens the
 * window modally, waits until the browser has been asked and the walk has ended, and lets a step
 * click buttons until the window closes. Results are read in three places: the exec code, the
 * caller's target array and Folder(). The BrowseForFolder tests at the end leave the fixture out
 * and drive a real QFileDialog.
 */
#include "folders/open_dlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include "../app/viewer_fixture.h"
#include "controls/edit_ex.h"
#include "controls/img_button.h"
#include "controls/skin_list_ctrl.h"
#include "platform/browse_for_folder.h"
#include "skin/control_kind_table.h"
#include "skin/skin_resources.h"

namespace {

// The initializer runs during static initialization, before main, so the environment is registered
// by the time the tests start. GoogleTest takes ownership of the object, so it must not be deleted
// here.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ViewerTestEnvironment);

// Offsets count from the start of the file name. In 20260314_083000_F.mp4 the year is characters 0
// to 3, the month 4 and 5, the day 6 and 7, and character 16 is the F or R that tells front from
// rear. The event and parking markers are matched with folders, so they carry slashes on both
// sides.
RecordingNameLayout CardLayout() {
    RecordingNameLayout layout;
    layout.yearPos = 0;
    layout.yearLen = 4;
    layout.monthPos = 4;
    layout.monthLen = 2;
    layout.dayPos = 6;
    layout.dayLen = 2;
    layout.rearPos = 16;
    layout.rearLen = 1;
    layout.eventMarker = QStringLiteral("/EVENT/");
    layout.parkMarker = QStringLiteral("/PARKING/");
    layout.rearMarker = QStringLiteral("R");
    return layout;
}

class OpenDlgTest : public ::testing::Test {
protected:
    // Each test starts with the skin resources cleared and its own two descriptions added: "open",
    // and "open_noext", which lacks the extension text. The card is filled before any window
    // exists, so a walk sees the complete tree.
    void SetUp() override {
        QDir::setCurrent(skin_.SkinFolder());
        CSkinResources::Instance().Clear();
        AddDescription(u"open", OpenWindowDescription());
        AddDescription(u"open_noext", OpenWindowDescription(false));
        // The lambda captures this, so it must be taken out again before the fixture goes away;
        // TearDown does that by putting the previous handler back.
        previous_ = SetBrowseForFolderHandler([this](const BrowseForFolderRequest& request) {
            requests_.push_back(request);
            // With no answer left the browser counts as cancelled, which an empty string stands
            // for. Tests that queue nothing rely on this.
            if (browseAnswers_.empty()) {
                return QString();
            }
            QString answer = browseAnswers_.front();
            browseAnswers_.pop_front();
            return answer;
        });
        // Two levels deep, names sorted differently from their folders.
        normal_ = Write(QStringLiteral("RECORD/NORMAL/20260314_083000_F.mp4"));
        // Has the same time as the front recording but an R at position 16, so the list must leave
        // it out.
        Write(QStringLiteral("RECORD/NORMAL/20260314_083000_R.mp4"));
        event_ = Write(QStringLiteral("RECORD/EVENT/20260314_082000_F.mp4"));
        // One folder deeper than the others, so it is found only if the walk descends below
        // PARKING, and it counts as a parking recording although the marker is not its direct
        // parent.
        park_ = Write(QStringLiteral("RECORD/PARKING/deep/20260315_113036_F.mp4"));
        // Lies at the top of the card, outside the event and parking folders. It has .mp4 inside
        // the name but not at the end, and its date is the earliest, so it must come first in the
        // list.
        backup_ = Write(QStringLiteral("20260301_000000_F.mp4.bak"));
        // The same recording in other letter cases, as a copy of a card may hold it: one.
        Write(QStringLiteral("RECORD/NORMAL/20260314_083000_F.MP4"));
        Write(QStringLiteral("RECORD/NORMAL/notes.txt"));
    }
    void TearDown() override { SetBrowseForFolderHandler(previous_); }

    // Creates an empty file below the card, with its parent folders, and returns the full path.
    // That is the form in which the window hands recordings back, so tests can compare the result
    // with target directly.
    QString Write(const QString& relative) {
        QString path = card_.path() + QStringLiteral("/") + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // The cast gives null when the control is absent or of another class, so callers either assert
    // on the result or check it as Names does.
    static CSkinListCtrl* List(COpenDlg& dialog) {
        return qobject_cast<CSkinListCtrl*>(
            dialog.FindControl(kSkinListCtrl, QStringLiteral("file_list")));
    }
    // Joins columns 1 and 3 of each row: the kind letter and the upper-case file name, as in "E
    // 20260314_082000_F.MP4". Without a list the result is empty.
    static QStringList Names(COpenDlg& dialog) {
        QStringList names;
        CSkinListCtrl* list = List(dialog);
        for (int i = 0; list != nullptr && i < list->GetItemCount(); ++i) {
            names << list->GetItemText(i, 1) + QStringLiteral(" ") + list->GetItemText(i, 3);
        }
        return names;
    }

    // Runs the window with the given step; returns its result.
    int Run(COpenDlg& dialog, const std::function<void(COpenDlg&)>& step) {
        // The script must exist before exec, which blocks until the window closes. The step
        // therefore has to end with a click that closes the window, such as "play" or "close".
        ModalScript script;
        script.Add([&](QWidget* modal) {
            if (modal != &dialog || requests_.empty() || dialog.Scanning()) {
                return false;  // the browser has not been asked yet, or the walk still runs
            }
            step(dialog);
            return true;
        });
        return dialog.exec();
    }

    ViewerFolder skin_;
    QTemporaryDir card_;
    MessageBoxRecorder boxes_;
    // The handler that was in place before SetUp, kept so that TearDown can restore it.
    BrowseForFolderHandler previous_;
    // Taken from the front, one for each time the browser is asked; the first belongs to the
    // browser that opens with the window. An empty string in the queue is a cancelled browse.
    std::deque<QString> browseAnswers_;
    std::vector<BrowseForFolderRequest> requests_;
    QString normal_, event_, park_, backup_;
};

// The target starts with an old recording to show that "play" replaces the contents instead of
// adding to them.
TEST_F(OpenDlgTest, ScanFindsEveryLevelSortedByNameAndFiltersEvents) {
    browseAnswers_ = {card_.path()};
    CSortStringArray target{QStringLiteral("/old/recording.mp4")};
    COpenDlg dialog(QStringLiteral("open"), &target, QStringLiteral("/start"), CardLayout());
    const int result = Run(dialog, [&](COpenDlg& open) {
        // A failed ASSERT returns only from this lambda, not from the test, and it needs a
        // function returning void, which the step is.
        ASSERT_EQ(requests_.size(), 1u);
        EXPECT_EQ(requests_[0].title, QStringLiteral("Select video folder..."));
        EXPECT_EQ(requests_[0].startFolder, QStringLiteral("/start"));
        EXPECT_FALSE(requests_[0].allowNewFolders);
        auto* dir = qobject_cast<CEditEx*>(open.FindControl(kSkinEditBox, QStringLiteral("dir")));
        ASSERT_NE(dir, nullptr);
        EXPECT_EQ(dir->Text(), card_.path());
        // Sorted by file name, whatever the folder; the rear file, the upper-case extension and
        // other files are left out, a name with the extension inside it is taken.
        const QStringList all = {QStringLiteral("N 20260301_000000_F.MP4.BAK"),
                                 QStringLiteral("E 20260314_082000_F.MP4"),
                                 QStringLiteral("N 20260314_083000_F.MP4"),
                                 QStringLiteral("P 20260315_113036_F.MP4")};
        EXPECT_EQ(Names(open), all);
        SaveScreenshot(open, QStringLiteral("folder_window_scan"));

        ClickButton(open, QStringLiteral("event"), kSkinImgCheckBox);
        // The event tab keeps both event and parking recordings, rows 1 and 3 of the full list, in
        // the same order.
        EXPECT_EQ(Names(open), (QStringList{all[1], all[3]}));
        auto* file =
            qobject_cast<CImgButton*>(open.FindControl(kSkinImgCheckBox, QStringLiteral("file")));
        auto* event =
            qobject_cast<CImgButton*>(open.FindControl(kSkinImgCheckBox, QStringLiteral("event")));
        // The two check boxes act as tabs: turning one on turns the other off.
        EXPECT_FALSE(file->GetCheck());
        EXPECT_TRUE(event->GetCheck());
        ClickButton(open, QStringLiteral("file"), kSkinImgCheckBox);
        EXPECT_EQ(Names(open), all) << "back without a new scan";
        ClickButton(open, QStringLiteral("event"), kSkinImgCheckBox);
        // The event tab is on again at this point, so "every listed one" means two recordings and
        // not the four that were found.
        ClickButton(open, QStringLiteral("play"));  // nothing selected: every listed one
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(target, (CSortStringArray{event_, park_}));
    EXPECT_EQ(dialog.Folder(), card_.path());
}

// The list's colours come from the description where it gives them, the window's own where
// it gives none, as for the main window's list.
TEST_F(OpenDlgTest, ListColoursComeFromTheDescriptionOrTheWindowsOwn) {
    // Adds two colours just before the closing tag and leaves the selection colour out, so one
    // description covers both a given colour and a missing one.
    QString coloured = OpenWindowDescription();
    coloured.replace(QStringLiteral("</open>"),
                     QStringLiteral("<text name=\"list_back_color\">#202830</text>"
                                    "<text name=\"list_text_color\">#F0F0F0</text></open>"));
    AddDescription(u"open_coloured", coloured);
    // The expected numbers hold red in the lowest byte, the reverse of the text form: #202830 is
    // red 20, green 28, blue 30 and becomes 0x302820. The selection colour is the same in both
    // rows because neither description gives one.
    const struct {
        const char* description;
        uint32_t back, text, selectionBack;
    } cases[] = {
        {"open", 0xFFFFFF, 0x000000, 0xEACAB6},
        {"open_coloured", 0x302820, 0xF0F0F0, 0xEACAB6},
    };
    // No answers are queued, so the browser is cancelled each time and the list stays empty; only
    // its colours matter.
    for (const auto& c : cases) {
        CSortStringArray target;
        COpenDlg dialog(QString::fromLatin1(c.description), &target, card_.path(), CardLayout());
        Run(dialog, [&](COpenDlg& open) {
            CSkinListCtrl* list = List(open);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->backColour, c.back) << c.description;
            EXPECT_EQ(list->textColour, c.text) << c.description;
            EXPECT_EQ(list->selectionBackColour, c.selectionBack) << c.description;
            ClickButton(open, QStringLiteral("close"));
        });
    }
}

// Row 3 is selected before row 1, so a result in the order of selection would put the parking
// recording first.
TEST_F(OpenDlgTest, PlayTakesTheSelectedRecordingsInListOrder) {
    browseAnswers_ = {card_.path()};
    CSortStringArray target;
    COpenDlg dialog(QStringLiteral("open"), &target, QString(), CardLayout());
    Run(dialog, [&](COpenDlg& open) {
        CSkinListCtrl* list = List(open);
        ASSERT_EQ(list->GetItemCount(), 4);
        list->SelectItem(3, true);
        list->SelectItem(1, true);
        ClickButton(open, QStringLiteral("play"));
    });
    EXPECT_EQ(target, (CSortStringArray{event_, park_}));
}

// The first answer fills the window, the second cancels the browse started by "select". The four
// recordings and the folder must survive that, and closing the window must leave target as it was.
TEST_F(OpenDlgTest, CancelledBrowseAndCancelledWindowChangeNothing) {
    browseAnswers_ = {card_.path(), QString()};
    CSortStringArray target{QStringLiteral("/old/recording.mp4")};
    COpenDlg dialog(QStringLiteral("open"), &target, QStringLiteral("/start"), CardLayout());
    const int result = Run(dialog, [&](COpenDlg& open) {
        ASSERT_EQ(open.Found().size(), 4);
        ClickButton(open, QStringLiteral("select"));  // the browse is cancelled
        EXPECT_EQ(open.Found().size(), 4);
        EXPECT_EQ(List(open)->GetItemCount(), 4);
        EXPECT_EQ(open.Folder(), card_.path());
        ClickButton(open, QStringLiteral("close"));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(target, CSortStringArray{QStringLiteral("/old/recording.mp4")});
    // Folder() reports the chosen folder whatever the exec result is, so a caller may read it
    // after IDCANCEL too.
    EXPECT_EQ(dialog.Folder(), card_.path()) << "the main window still takes the new folder";
}

// The browser that opens with the window is cancelled: the window shows its start folder with
// the "all recordings" tab on, and "play" then leaves the main window's recordings alone.
TEST_F(OpenDlgTest, CancelledFirstBrowseLeavesTheMainWindowsRecordings) {
    CSortStringArray target{QStringLiteral("/old/recording.mp4")};
    COpenDlg dialog(QStringLiteral("open"), &target, card_.path(), CardLayout());
    const int result = Run(dialog, [&](COpenDlg& open) {
        auto* dir = qobject_cast<CEditEx*>(open.FindControl(kSkinEditBox, QStringLiteral("dir")));
        EXPECT_EQ(dir->Text(), card_.path());
        // The start folder is the filled card, yet nothing is listed: a cancelled browse only
        // shows the folder's path and starts no walk.
        EXPECT_EQ(List(open)->GetItemCount(), 0);
        auto* file =
            qobject_cast<CImgButton*>(open.FindControl(kSkinImgCheckBox, QStringLiteral("file")));
        auto* event =
            qobject_cast<CImgButton*>(open.FindControl(kSkinImgCheckBox, QStringLiteral("event")));
        EXPECT_TRUE(file->GetCheck());
        EXPECT_FALSE(event->GetCheck());
        ClickButton(open, QStringLiteral("play"));
    });
    // With an empty list "play" ends the window like a cancel, so the caller does not take an
    // empty selection for a new one.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(target, CSortStringArray{QStringLiteral("/old/recording.mp4")});
    EXPECT_EQ(dialog.Folder(), card_.path());
}

// The walk runs off the window's thread: the browse returns to a window that is still there
// for the user, its list empty until the walk ends; "play" pressed meanwhile takes the
// recordings once the walk has listed them.
TEST_F(OpenDlgTest, TheWalkRunsBesideTheWindowAndPlayPressedMeanwhileTakesItsEnd) {
    browseAnswers_ = {QString(), card_.path()};  // the browser at the window's start: cancelled
    CSortStringArray target{QStringLiteral("/old/recording.mp4")};
    COpenDlg dialog(QStringLiteral("open"), &target, QString(), CardLayout());
    bool sawScanning = false;
    // Run cannot be used here, since it waits for the walk to end before it calls its step, and
    // this test has to act while the walk is running.
    ModalScript script;
    script.Add([&](QWidget* modal) {
        if (modal != &dialog || requests_.empty()) {
            return false;
        }
        ClickButton(dialog, QStringLiteral("select"));
        // Read straight after the click, before control goes back to the event loop, and checked
        // only after exec has returned.
        sawScanning = dialog.Scanning();
        EXPECT_EQ(List(dialog)->GetItemCount(), 0);
        // This click does not close the window at once: exec returns IDOK only after the walk has
        // listed its recordings.
        ClickButton(dialog, QStringLiteral("play"));
        return true;
    });
    EXPECT_EQ(dialog.exec(), IDOK);
    EXPECT_TRUE(sawScanning);
    // Four are the card's own recordings; a fifth would mean that the old entry had been kept.
    EXPECT_EQ(target.size(), 4) << "play while the walk ran takes what it lists";
}

// The card holds the same recordings as in the other tests. Without the extension text no file
// matches, rather than every file, and "play" leaves the target empty.
TEST_F(OpenDlgTest, WithoutTheExtensionTextNothingIsFound) {
    browseAnswers_ = {card_.path()};
    CSortStringArray target;
    COpenDlg dialog(QStringLiteral("open_noext"), &target, QString(), CardLayout());
    Run(dialog, [&](COpenDlg& open) {
        EXPECT_TRUE(open.Found().isEmpty());
        EXPECT_EQ(List(open)->GetItemCount(), 0);
        ClickButton(open, QStringLiteral("play"));
    });
    EXPECT_TRUE(target.isEmpty());
}

// No script is needed to close anything: exec returns by itself after the message box, which the
// recorder catches, and the caller's recordings stay untouched.
TEST_F(OpenDlgTest, MissingDescriptionShowsTheFixedBox) {
    CSortStringArray target{QStringLiteral("/kept.mp4")};
    COpenDlg dialog(QStringLiteral("absent"), &target, QString(), CardLayout());
    EXPECT_NE(dialog.exec(), IDOK);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text,
              QStringLiteral("Fail to load skin xml file.\nReinstall program, please."));
    EXPECT_EQ(target.size(), 1);
}

TEST(BrowseForFolderTest, RealBrowserStartsOnTheStartFolder) {
    QTemporaryDir root;
    const QString start = root.path() + QStringLiteral("/card");
    // Creates the start folder along with a subfolder, so the browser has something below it that
    // could be picked by mistake.
    QDir().mkpath(start + QStringLiteral("/RECORD"));
    QString chosen;
    {
        // The block ends this script before the second one is set up, so the accepting step cannot
        // answer the second browser.
        ModalScript script;
        script.Add([](QWidget* modal) {
            auto* browser = qobject_cast<QFileDialog*>(modal);
            if (browser == nullptr) {
                return false;
            }
            EXPECT_EQ(browser->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(browser->testOption(QFileDialog::ShowDirsOnly));
            EXPECT_TRUE(browser->testOption(QFileDialog::ReadOnly));
            // QFileDialog declares accept as protected while QDialog has it public, hence the
            // cast. The call is virtual, so QFileDialog's own accept still runs.
            static_cast<QDialog*>(browser)->accept();
            return true;
        });
        chosen = BrowseForFolder(QStringLiteral("Select video folder..."), start, nullptr, false);
    }
    // Accepting without picking anything returns the start folder itself.
    EXPECT_EQ(chosen, start);
    {
        ModalScript script;
        script.Add([](QWidget* modal) {
            auto* browser = qobject_cast<QFileDialog*>(modal);
            if (browser == nullptr) {
                return false;
            }
            browser->reject();
            return true;
        });
        chosen = BrowseForFolder(QStringLiteral("Select video folder..."), start, nullptr, false);
    }
    // A cancelled browser gives an empty string, the same answer the fixture's handler uses for
    // it.
    EXPECT_TRUE(chosen.isEmpty());
}

// The viewer's working folder is its skin folder; with nothing to come back to, the browser
// must not open there.
TEST(BrowseForFolderTest, WithoutAStartFolderThatExistsItOpensInTheHome) {
    // Home and working folder are two different temporary folders, so the check can tell which of
    // them the browser opened in.
    QTemporaryDir home;
    QTemporaryDir working;
    // The environment and the working folder belong to the whole process, so both are saved here
    // and put back at the end for the tests that follow.
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldWorking = QDir::currentPath();
    qputenv("HOME", home.path().toUtf8());
    QDir::setCurrent(working.path());
    // Covers both ways of having no usable start folder: an empty path and one that does not
    // exist.
    for (const QString& start : {QString(), home.path() + QStringLiteral("/gone")}) {
        QString opened;
        {
            ModalScript script;
            script.Add([&](QWidget* modal) {
                auto* browser = qobject_cast<QFileDialog*>(modal);
                if (browser == nullptr) {
                    return false;
                }
                opened = browser->directory().absolutePath();
                browser->reject();
                return true;
            });
            BrowseForFolder(QStringLiteral("Select video folder..."), start, nullptr, false);
        }
        // Canonical paths are compared because a temporary folder may be reached through a
        // symbolic link, which would make equal folders differ as text.
        EXPECT_EQ(QDir(opened).canonicalPath(), QDir(home.path()).canonicalPath())
            << "start folder \"" << start.toStdString() << '"';
    }
    QDir::setCurrent(oldWorking);
    qputenv("HOME", oldHome);
}

}  // namespace
