/*
 * Runs the viewer's main window from start to close and checks what a user would see and what is
 * left in the settings. The fixture gives each test its own settings key, program folder, card
 * folder and message box recorder. Most tests start a window through the password step, act on its
 * controls by sending the messages those controls report, and then destroy the window to see what
 * it stored. Scripts are set up before the call that opens a modal window, and their scope ends
 * right after it, so a step that never ran is reported there. The last two suites use plain tests:
 * one starts the window with the built default skin, the other checks where the application icon
 * comes from.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

#include "app/about_dlg.h"
#include "app/main_window_values.h"
#include "app/tark810_app.h"
#include "app/tark810_dlg.h"
#include "card/format_command.h"
#include "card/setup_dlg.h"
#include "controls/bitmap_slider.h"
#include "controls/img_button.h"
#include "controls/skin_header_ctrl.h"
#include "controls/skin_list_ctrl.h"
#include "folders/open_dlg.h"
#include "foundation/program_data_folder.h"
#include "foundation/settings_backend.h"
#include "password/auth_dlg.h"
#include "password/change_dlg.h"
#include "password/password_digest.h"
#include "password/password_hash.h"
#include "password/set_dlg.h"
#include "platform/browse_for_folder.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/control_kind_table.h"
#include "skin/skin_resources.h"
#include "trip_view/trip_view.h"
#include "viewer_fixture.h"

namespace {

// The initialiser runs before main, so the environment is registered in time for the first test.
// gtest takes ownership of the object and deletes it; the constant exists only to make the call
// happen.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ViewerTestEnvironment);

// Fixture for tests that need a complete program folder. The members are destroyed in reverse
// order, so the message box handler is put back before the folders are removed.
class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name serves as the company, which gives each test a settings key of its own:
        // values stored by one cannot show up in another, though all share one settings folder.
        company_ =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        folder_.WriteSettings(company_);
        folder_.WritePack(AllDescriptions());
    }

    // Only constructs the window. The caller runs InitDialog, which is where the settings, the
    // skin and the password step come in, so a test can still change the files before that.
    std::unique_ptr<CTARK810Dlg> MakeWindow() {
        return std::make_unique<CTARK810Dlg>(folder_.Executable());
    }

    // A window started past the password gate with a stored password "abc".
    std::unique_ptr<CTARK810Dlg> StartedWindow() {
        // Stored before the window starts, so that it asks for the password instead of having a
        // new one set.
        StoreText(company_, QString(), QStringLiteral("Signature"), HashPassword(u"abc"));
        auto window = MakeWindow();
        ModalScript script;
        EnterPassword(script, QStringLiteral("abc"));
        // Blocks in the password window's loop, where the queued step types the password. The
        // script therefore has to exist by now.
        window->InitDialog();
        EXPECT_TRUE(window->Ready());
        return window;
    }

    static QString StaticText(CTARK810Dlg& window, const char* name) {
        auto* label =
            qobject_cast<QLabel*>(window.FindControl(kSkinStatic, QString::fromLatin1(name)));
        return label != nullptr ? label->text() : QStringLiteral("<none>");
    }

    // Setting the position and reporting it are two steps here: the message carries the id and the
    // new position, and it is what makes the window react.
    static void MoveSlider(CTARK810Dlg& window, const char* name, int position) {
        const uint32_t id = window.Skin()->FindControlId(kSkinSlider, QString::fromLatin1(name));
        ASSERT_NE(id, 0u);
        auto* slider = qobject_cast<CBitmapSlider*>(
            window.FindControl(kSkinSlider, QString::fromLatin1(name)));
        slider->SetPos(position);
        SendMessage(&window, WM_SLIDER_MOVED, id, position);
    }

    // Null when the description has no list, so callers check before use.
    static CSkinListCtrl* List(CTARK810Dlg& window) {
        return qobject_cast<CSkinListCtrl*>(
            window.FindControl(kSkinListCtrl, QStringLiteral("file_list")));
    }

    // Recording files on disk: card/RECORD/<kind>/<name>.
    QString MakeRecording(const QString& kindFolder, const QString& name) {
        const QString dir = card_.path() + QStringLiteral("/RECORD/") + kindFolder;
        QDir().mkpath(dir);
        QString path = dir + QStringLiteral("/") + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("recording");
        return path;
    }

    // Also the company part of the settings key, so it is handed to every StoreText and StoredText
    // call.
    QString company_;
    ViewerFolder folder_;
    QTemporaryDir card_;
    // Installed for the whole test; a box that no test expected is answered with IDOK and stays
    // visible in boxes.
    MessageBoxRecorder boxes_;
};

TEST_F(ViewerWindowTest, FirstStartSetsThePasswordAndWiresTheWindow) {
    // A value other than the neutral one, to show that the start discards it: the window reports 0
    // below, and 0 is what it stores in the end.
    StoreDword(company_, QStringLiteral("Config"), QStringLiteral("Brightness"), 100);
    auto window = MakeWindow();
    {
        ModalScript script;
        // The new password has to be typed twice, into n_pw and c_pw, before "ok" is pressed.
        script.Add([](QWidget* modal) {
            auto* set = ModalOf<CSetDlg>(modal);
            if (set == nullptr) {
                return false;
            }
            SetEditText(*set, QStringLiteral("n_pw"), QStringLiteral("abc"));
            SetEditText(*set, QStringLiteral("c_pw"), QStringLiteral("abc"));
            ClickButton(*set, QStringLiteral("ok"));
            return true;
        });
        window->InitDialog();
    }
    ASSERT_TRUE(window->Ready());
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_TRUE(VerifyPassword(u"abc", window->Signature()));
    EXPECT_NE(window->CameraConfig(), nullptr);
    EXPECT_EQ(window->NameLayout().eventMarker, QStringLiteral("/EVENT/"));
    EXPECT_EQ(window->NameLayout().rearLen, 1);

    EXPECT_EQ(StaticText(*window, "volume"), QStringLiteral("100"));
    // Brightness is shown with its sign and padded to a fixed width, so zero reads as a space, a
    // plus and a 0.
    EXPECT_EQ(StaticText(*window, "bright"), QStringLiteral(" +0"));
    EXPECT_EQ(StaticText(*window, "speed"), QStringLiteral("1.0"));
    EXPECT_EQ(StaticText(*window, "p_time"), QStringLiteral("00:00:00"));
    EXPECT_EQ(StaticText(*window, "d_time"), QStringLiteral("00:00:00"));
    EXPECT_EQ(window->Brightness(), 0) << "a stored brightness is not kept at start";
    auto* bright = qobject_cast<CBitmapSlider*>(
        window->FindControl(kSkinSlider, QStringLiteral("brt_slider")));
    ASSERT_NE(bright, nullptr);
    // The slider runs from 0 to 510 with brightness 0 in the middle: position 255 less 255 is 0.
    EXPECT_EQ(bright->GetPos(), 255);
    EXPECT_EQ(bright->GetRangeMax(), 510);
    auto* listFile = qobject_cast<CImgButton*>(
        window->FindControl(kSkinImgCheckBox, QStringLiteral("list_file")));
    ASSERT_NE(listFile, nullptr);
    EXPECT_TRUE(listFile->GetCheck());
    ASSERT_NE(window->MapWindow(), nullptr);
    // The map window is made at the start but stays hidden until it is asked for.
    EXPECT_FALSE(window->MapWindow()->isVisible());
    EXPECT_FALSE(window->MapShown());

    // The flags hold the window type together with hints, so they are masked down to the type
    // before the comparison.
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Window)
        << "the main window is a normal window, not a dialog";
    window->show();
    SaveScreenshot(*window, QStringLiteral("main_window"));
    // Destroying the window writes the settings back, and the checks below read what that left in
    // the store.
    window.reset();

    std::u16string signature;
    ASSERT_TRUE(StoredText(company_, QString(), QStringLiteral("Signature"), signature));
    EXPECT_EQ(StoredFormOf(signature), StoredPasswordForm::Argon2id);
    EXPECT_TRUE(VerifyPassword(u"abc", signature));
    // Starts at 1 so that the 0 expected below can only come from the store.
    uint32_t value = 1;
    ASSERT_TRUE(
        StoredDword(company_, QStringLiteral("Config"), QStringLiteral("Brightness"), value));
    EXPECT_EQ(value, 0u);
    // No test value was set for the volume, so 100 is the default from the settings description,
    // written out with the rest.
    ASSERT_TRUE(StoredDword(company_, QStringLiteral("Config"), QStringLiteral("Volume"), value));
    EXPECT_EQ(value, 100u);
    std::u16string text;
    ASSERT_TRUE(StoredText(company_, QStringLiteral("Xml"), QStringLiteral("Viewer"), text));
    EXPECT_EQ(text, u"viewer");
}

// Moves each slider to its ends and to positions around the middle, compares the label beside it,
// and then checks that the last values survive the window.
TEST_F(ViewerWindowTest, SlidersShowTheirValuesAndTheLastOnesAreStored) {
    auto window = StartedWindow();
    struct Case {
        const char* slider;
        int position;
        const char* label;
        const char* text;
    };
    // Volume is padded to three places. Brightness is the position less 255, so 0 gives -255 and
    // 510 gives +255. Speed is shown in tenths: position 12 gives 1.1 and 21 gives 2.0, while in
    // the lower half position 2 gives 0.5.
    const Case cases[] = {
        {"vol_slider", 7, "volume", "  7"},   {"vol_slider", 100, "volume", "100"},
        {"brt_slider", 0, "bright", "-255"},  {"brt_slider", 510, "bright", "+255"},
        {"brt_slider", 255, "bright", " +0"}, {"spd_slider", 12, "speed", "1.1"},
        {"spd_slider", 21, "speed", "2.0"},   {"spd_slider", 2, "speed", "0.5"},
    };
    for (const Case& c : cases) {
        MoveSlider(*window, c.slider, c.position);
        EXPECT_EQ(StaticText(*window, c.label), QString::fromLatin1(c.text))
            << c.slider << " " << c.position;
    }
    auto* speed = qobject_cast<CBitmapSlider*>(
        window->FindControl(kSkinSlider, QStringLiteral("spd_slider")));
    // The last case above moved the slider to 2, and the window put it back to 1, the position
    // that stands for the pair.
    EXPECT_EQ(speed->GetPos(), 1) << "the lower half moves in pairs of positions";
    EXPECT_EQ(window->RateTenths(), 5);

    MoveSlider(*window, "vol_slider", 7);
    MoveSlider(*window, "brt_slider", 200);
    // Position 200 less 255.
    EXPECT_EQ(window->Brightness(), -55);
    window.reset();
    uint32_t value = 0;
    ASSERT_TRUE(StoredDword(company_, QStringLiteral("Config"), QStringLiteral("Volume"), value));
    EXPECT_EQ(value, 7u);
    ASSERT_TRUE(
        StoredDword(company_, QStringLiteral("Config"), QStringLiteral("Brightness"), value));
    // The store holds unsigned values, so the negative brightness comes back as a large number and
    // is turned into a signed one again for the comparison.
    EXPECT_EQ(static_cast<int32_t>(value), -55);
}

// Installed, the executable lies in bin/ and its files in the package's data folder: the viewer
// starts from there and works in its skin folder, as it does beside a build's executable.
TEST_F(ViewerWindowTest, InstalledViewerFindsItsFilesInTheDataFolder) {
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir().mkpath(prefix.path() + QStringLiteral("/bin")));
    // The data folder is given relative to bin, so it is resolved from there; the result can still
    // contain ".." parts, which cleanPath removes before the link is made.
    const QString data = QDir(prefix.path() + QStringLiteral("/bin"))
                             .absoluteFilePath(QString::fromStdString(InstalledDataFromBin()));
    // Creates only the parents: the last part of the path becomes the link itself and must not
    // exist yet.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(data).absolutePath()));
    // The link points at the fixture's folder, so the installed layout reuses its settings, pack
    // and pictures without copying them.
    ASSERT_TRUE(QFile::link(folder_.Path(), QDir::cleanPath(data)));
    const QString executable = prefix.path() + QStringLiteral("/bin/viewer");
    // Compared as QDir and not as text, because one path leads through the link and the other does
    // not.
    EXPECT_EQ(QDir(ProgramFolder(executable)), QDir(folder_.Path()));

    // Starting the viewer changes the current folder of the whole process to the skin folder. It
    // is noted here and put back at the end, or later tests would run inside a folder that has
    // been removed.
    const QString previousFolder = QDir::currentPath();
    StoreText(company_, QString(), QStringLiteral("Signature"), HashPassword(u"abc"));
    {
        CTARK810Dlg window(executable);
        ModalScript script;
        EnterPassword(script, QStringLiteral("abc"));
        window.InitDialog();
        EXPECT_TRUE(window.Ready());
        EXPECT_TRUE(boxes_.boxes.empty());
        // Shows that the skin folder was reached through the data folder, although nothing but the
        // link lies beside bin.
        EXPECT_EQ(QDir::current(), QDir(folder_.SkinFolder()));
    }
    QDir::setCurrent(previousFolder);
}

// Cancelling is the user's choice and not a failure: the start returns false, but StartFailed
// stays false and no box appears.
TEST_F(ViewerWindowTest, CancelledFirstPasswordClosesAndStoresNoPassword) {
    auto window = MakeWindow();
    QSize sizeBehindPassword;
    // Starts as true, so the later check for false holds only if the step really ran and found no
    // control.
    bool controlsBehindPassword = true;
    {
        ModalScript script;
        script.Add([&](QWidget* modal) {
            auto* set = ModalOf<CSetDlg>(modal);
            if (set == nullptr) {
                return false;
            }
            // The main window is built once the password is given; meanwhile it has its
            // description's size, so the password window is placed over it as over the built
            // one.
            sizeBehindPassword = window->size();
            controlsBehindPassword = window->FindControl(kSkinImgButton, QStringLiteral("play"));
            ClickButton(*set, QStringLiteral("cancel"));
            return true;
        });
        EXPECT_FALSE(window->InitDialog());
    }
    EXPECT_FALSE(window->Ready());
    EXPECT_FALSE(window->StartFailed());
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_FALSE(controlsBehindPassword);
    window.reset();
    // Starts with some text, so an empty result shows that the store was read and holds an empty
    // signature.
    std::u16string signature = u"x";
    ASSERT_TRUE(StoredText(company_, QString(), QStringLiteral("Signature"), signature));
    EXPECT_TRUE(signature.empty());
    // Comes last on purpose: StartedWindow stores a password under the same key, which would spoil
    // the check above. The comparison shows that the window had its final size while the password
    // window was still open.
    EXPECT_EQ(sizeBehindPassword, StartedWindow()->size());
}

// Covers a stored digest of the older form: a wrong entry leads to a second try, and the right one
// replaces the digest with an Argon2id hash.
TEST_F(ViewerWindowTest, WrongPasswordThenRetryAcceptsAndUpgradesALegacyDigest) {
    StoreText(company_, QString(), QStringLiteral("Signature"), PasswordDigest(u"abc"));
    // Answers the box that follows the first, wrong password; the retry opens the password window
    // again for the second step.
    boxes_.answers = {IDRETRY};
    auto window = MakeWindow();
    {
        ModalScript script;
        EnterPassword(script, QStringLiteral("abd"));
        EnterPassword(script, QStringLiteral("abc"));
        EXPECT_TRUE(window->InitDialog());
    }
    EXPECT_TRUE(window->Ready());
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, QStringLiteral("The password is not right."));
    EXPECT_EQ(boxes_.boxes[0].caption, QStringLiteral("TARK-810"));
    EXPECT_EQ(boxes_.boxes[0].style, MB_RETRYCANCEL | MB_ICONERROR);
    // The window already holds the new form before it closes; the store is checked separately
    // afterwards.
    EXPECT_EQ(StoredFormOf(window->Signature()), StoredPasswordForm::Argon2id);
    window.reset();
    std::u16string signature;
    ASSERT_TRUE(StoredText(company_, QString(), QStringLiteral("Signature"), signature));
    EXPECT_EQ(StoredFormOf(signature), StoredPasswordForm::Argon2id);
    EXPECT_TRUE(VerifyPassword(u"abc", signature));
}

// A viewer killed after the sign-in (no close, no settings write-back) leaves the upgraded
// hash on disk: an older digest is not kept for a close that never comes. The same holds for a
// password changed before the sign-in.
TEST_F(ViewerWindowTest, AKillAfterTheSignInKeepsTheUpgradedOrChangedPassword) {
    // Each round starts by storing the older digest again, so the second does not depend on what
    // the first left behind.
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "changed" : "upgraded");
        StoreText(company_, QString(), QStringLiteral("Signature"), PasswordDigest(u"abc"));
        // The viewer runs in a child process so that it can be killed for real while the test
        // survives to look at the settings. The child works on copies of the fixture's objects and
        // under the same settings key.
        const pid_t child = fork();
        if (child == 0) {
            auto window = MakeWindow();
            ModalScript script;
            if (change) {
                // Three steps in a row: "change" in the password window opens the change window,
                // that one takes the old and the new password, and then the password window is
                // answered with the new one.
                script.Add([](QWidget* modal) {
                    auto* auth = ModalOf<CAuthDlg>(modal);
                    if (auth == nullptr) {
                        return false;
                    }
                    ClickButton(*auth, QStringLiteral("change"));
                    return true;
                });
                script.Add([](QWidget* modal) {
                    auto* dialog = ModalOf<CChangeDlg>(modal);
                    if (dialog == nullptr) {
                        return false;
                    }
                    SetEditText(*dialog, QStringLiteral("pw"), QStringLiteral("abc"));
                    SetEditText(*dialog, QStringLiteral("n_pw"), QStringLiteral("xyz"));
                    SetEditText(*dialog, QStringLiteral("c_pw"), QStringLiteral("xyz"));
                    ClickButton(*dialog, QStringLiteral("change"));
                    return true;
                });
            }
            EnterPassword(script, change ? QStringLiteral("xyz") : QStringLiteral("abc"));
            // Failures that gtest notes in the child do not reach the parent's report, so
            // everything that matters is folded into one result. Done is part of it because a step
            // left over would mean that the change did not take place.
            const bool ready = window->InitDialog() && window->Ready() && script.Done();
            if (!ready) {
                // Leaves with _exit, so that the copied test program neither runs its exit
                // handlers nor carries on with the remaining tests.
                _exit(3);
            }
            // This signal cannot be caught, so no destructor and no write-back runs: what is
            // stored now was stored during the sign-in.
            raise(SIGKILL);
            _exit(4);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Only death by that signal counts. An exit status of 3 means that the sign-in failed, 4
        // that the process outlived the signal.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child did not sign in: status " << status;
        std::u16string signature;
        ASSERT_TRUE(StoredText(company_, QString(), QStringLiteral("Signature"), signature));
        EXPECT_EQ(StoredFormOf(signature), StoredPasswordForm::Argon2id);
        // In the changed round the hash has to fit the new password, which shows that the change
        // itself was stored and not just an upgrade of the old digest.
        EXPECT_TRUE(VerifyPassword(change ? u"xyz" : u"abc", signature));
    }
}

TEST_F(ViewerWindowTest, WrongPasswordThenCancelCloses) {
    const std::u16string legacy = PasswordDigest(u"abc");
    StoreText(company_, QString(), QStringLiteral("Signature"), legacy);
    boxes_.answers = {IDCANCEL};
    auto window = MakeWindow();
    {
        ModalScript script;
        // Differs from the right password only in case, so it also shows that case counts.
        EnterPassword(script, QStringLiteral("ABC"));
        EXPECT_FALSE(window->InitDialog());
    }
    EXPECT_FALSE(window->Ready());
    EXPECT_EQ(boxes_.boxes.size(), 1u);
    window.reset();
    std::u16string signature;
    ASSERT_TRUE(StoredText(company_, QString(), QStringLiteral("Signature"), signature));
    // Closing the window writes the settings back, and even then the digest has to be the same
    // text as before.
    EXPECT_EQ(signature, legacy) << "nothing is upgraded without the right password";
}

// The first round has no settings file, the second one of zero length; both have to end in the
// same box. No script is needed, because the start gives up before any password window opens.
TEST_F(ViewerWindowTest, MissingOrEmptySettingsDescriptionFails) {
    for (bool empty : {false, true}) {
        QFile::remove(folder_.Executable() + QStringLiteral(".xml"));
        if (empty) {
            folder_.WriteSettingsText(QByteArray());
        }
        // A recorder for each round, installed over the fixture's, so that each round can expect
        // exactly one box.
        MessageBoxRecorder boxes;
        auto window = MakeWindow();
        EXPECT_FALSE(window->InitDialog());
        EXPECT_TRUE(window->StartFailed());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text,
                  QStringLiteral("Fail to load xml file.\nReinstall program, please."));
        EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Error"));
        // Masks the style down to the bits that hold the icon, leaving the buttons out of the
        // comparison.
        EXPECT_EQ(boxes.boxes[0].style & 0xF0u, MB_ICONERROR);
    }
}

// The pack can still be read and holds the other windows, but without the main window's
// description the start fails with the skin message.
TEST_F(ViewerWindowTest, MissingWindowDescriptionFails) {
    auto descriptions = AllDescriptions();
    descriptions.erase(descriptions.begin());  // the main window's
    folder_.WritePack(descriptions);
    auto window = MakeWindow();
    EXPECT_FALSE(window->InitDialog());
    EXPECT_TRUE(window->StartFailed());
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text,
              QStringLiteral("Fail to load skin(vrk) file.\nReinstall program, please."));
}

TEST_F(ViewerWindowTest, ListIsSortedNamedAndColouredByKind) {
    auto window = StartedWindow();
    const QString normal =
        MakeRecording(QStringLiteral("NORMAL"), QStringLiteral("20260314_083000_F.mp4"));
    const QString event =
        MakeRecording(QStringLiteral("EVENT"), QStringLiteral("20260314_083030_F.mp4"));
    const QString park =
        MakeRecording(QStringLiteral("PARKING"), QStringLiteral("20100512_113036_F.mp4"));
    // Given in an order that sorting by full path would leave as it is, since EVENT comes before
    // NORMAL and PARKING. The order expected below follows the file names, so the recording of
    // 2010 comes first.
    window->Recordings() = CSortStringArray{event, normal, park};
    window->FillRecordingList();

    CSkinListCtrl* list = List(*window);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(window->Recordings(), (CSortStringArray{park, normal, event}));
    struct Row {
        const char* kind;
        QDate date;
        const char* name;
        uint32_t colour;
    };
    // The kind and its colour follow from the folder, the date from the positions in the file
    // name, and the name is shown in capitals.
    const Row rows[] = {
        {"P", QDate(2010, 5, 12), "20100512_113036_F.MP4", 0x00FF00},
        {"N", QDate(2026, 3, 14), "20260314_083000_F.MP4", 0xFFFFFF},
        {"E", QDate(2026, 3, 14), "20260314_083030_F.MP4", 0x00FFFF},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->GetItemText(i, 1), QString::fromLatin1(rows[i].kind));
        // Built with the same locale call, because the short date format depends on the machine
        // that runs the test.
        EXPECT_EQ(list->GetItemText(i, 2), QLocale().toString(rows[i].date, QLocale::ShortFormat));
        EXPECT_EQ(list->GetItemText(i, 3), QString::fromLatin1(rows[i].name));
        EXPECT_EQ(list->GetItemColour(i, 1), rows[i].colour) << i;
        // The item's value is the index of its recording in Recordings, which is how a row is led
        // back to its file.
        EXPECT_EQ(list->GetItemValue(i), i);
    }
    // After filling, the first row is both selected and focused.
    EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{0});
    EXPECT_EQ(list->GetFocusItem(), 0);
    // A description without list colours gets the window's own.
    EXPECT_EQ(list->backColour, 0x484848u);
    EXPECT_EQ(list->selectedTextColour, 0x000000u);
    EXPECT_EQ(list->selectionBackColour, 0xEACAB6u);
    EXPECT_EQ(list->currentTextColour, 0xFF0000u);
    EXPECT_EQ(list->Header()->textColour, 0xFFFFFFu);
    window->show();
    SaveScreenshot(*window, QStringLiteral("main_window_list"));
}

// A card of many recordings is sorted and described beside the window, which stays with the
// user meanwhile; the list then comes in, as a short one would be listed.
TEST_F(ViewerWindowTest, ALongListIsMadeReadyBesideTheWindowAndListedInFull) {
    auto window = StartedWindow();
    constexpr int kCount = 3000;
    const char* folders[] = {"NORMAL", "EVENT", "PARKING"};
    CSortStringArray recordings;
    // Adds the paths backwards, from the latest to the earliest, so that there is real sorting to
    // do. The files are not created; the paths alone are enough for the list.
    for (int i = kCount - 1; i >= 0; --i) {
        // The number is padded to six digits, giving 080000 for the first and 082999 for the last,
        // so that the order of the texts is the order of the numbers. The folder changes with each
        // recording, a thousand for each kind.
        recordings.append(card_.path() + QStringLiteral("/RECORD/%1/20260314_%2_F.mp4")
                                             .arg(QString::fromLatin1(folders[i % 3]))
                                             .arg(80000 + i, 6, 10, QLatin1Char('0')));
    }
    window->Recordings() = recordings;
    bool filled = false;
    window->FillRecordingList([&] { filled = true; });
    CSkinListCtrl* list = List(*window);
    ASSERT_NE(list, nullptr);
    // Right after the call the work has only begun: the window reports that it is filling, the
    // callback has not run and no row is listed.
    EXPECT_TRUE(window->Filling());
    EXPECT_FALSE(filled);
    EXPECT_EQ(list->GetItemCount(), 0);

    QElapsedTimer waited;
    waited.start();
    // The rows arrive through the event loop, so it has to be run here. The wait goes on until the
    // callback has come and all rows are in, and the limit of 30 seconds keeps a failure from
    // hanging the program.
    while ((!filled || list->GetItemCount() < kCount) && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(filled);
    ASSERT_EQ(list->GetItemCount(), kCount);
    // The test sorts its own copy with the same type and uses it as the expected order.
    recordings.Sort();
    EXPECT_EQ(window->Recordings(), recordings);
    EXPECT_EQ(window->Trips()->Trips().RecordingCount(), kCount);
    for (int i = 0; i < kCount; ++i) {
        // ASSERT and not EXPECT inside this loop, so that one fault does not produce thousands of
        // messages.
        ASSERT_EQ(list->GetItemValue(i), i);
        const QString& path = recordings.at(i);
        const char* letter = path.contains(u"/EVENT/")     ? "E"
                             : path.contains(u"/PARKING/") ? "P"
                                                           : "N";
        const uint32_t colour = letter[0] == 'E'   ? 0x00FFFFu
                                : letter[0] == 'P' ? 0x00FF00u
                                                   : 0xFFFFFFu;
        ASSERT_EQ(list->GetItemText(i, 1), QString::fromLatin1(letter)) << i;
        ASSERT_EQ(list->GetItemColour(i, 1), colour) << i;
        ASSERT_EQ(list->GetItemText(i, 3), QFileInfo(path).fileName().toUpper()) << i;
    }
    EXPECT_EQ(list->GetItemText(0, 2),
              QLocale().toString(QDate(2026, 3, 14), QLocale::ShortFormat));
    EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{0});
}

TEST_F(ViewerWindowTest, DeleteRemovesTheFileAndKeepsItemsOnTheirRecordings) {
    auto window = StartedWindow();
    const QString first =
        MakeRecording(QStringLiteral("NORMAL"), QStringLiteral("20260314_080000_F.mp4"));
    const QString second =
        MakeRecording(QStringLiteral("NORMAL"), QStringLiteral("20260314_081000_F.mp4"));
    // The rear file lies on disk but is not in the list, so its removal below has to come from its
    // front file.
    const QString secondRear =
        MakeRecording(QStringLiteral("NORMAL"), QStringLiteral("20260314_081000_R.mp4"));
    const QString third =
        MakeRecording(QStringLiteral("NORMAL"), QStringLiteral("20260314_082000_F.mp4"));
    window->Recordings() = CSortStringArray{first, second, third};
    window->FillRecordingList();
    CSkinListCtrl* list = List(*window);
    ASSERT_EQ(list->GetItemCount(), 3);

    // Together these two calls leave only the second row selected.
    list->SelectItem(0, false);
    list->SelectItem(1, true);
    boxes_.answers = {IDCANCEL};
    ClickButton(*window, QStringLiteral("del_file"));
    // The answer was Cancel, so the file stays on disk and its row stays in the list.
    EXPECT_TRUE(QFile::exists(second)) << "cancelled";
    EXPECT_EQ(list->GetItemCount(), 3);

    boxes_.answers = {IDOK};
    ClickButton(*window, QStringLiteral("del_file"));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_FALSE(QFile::exists(secondRear)) << "the rear file goes with its front file";
    ASSERT_EQ(list->GetItemCount(), 2);
    ASSERT_EQ(window->Recordings().size(), 2);
    // The rows behind the deleted one move up, and their values have to move too: the third
    // recording is now row 1 and has to be at index 1, not 2.
    EXPECT_EQ(window->Recordings().at(list->GetItemValue(1)), third);
    EXPECT_EQ(window->Recordings().at(list->GetItemValue(0)), first);
    // The first box is the question that was cancelled, the second the one that was accepted.
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    // The question names both files of the recording.
    EXPECT_EQ(boxes_.boxes[1].text, QStringLiteral("Delete the recording?\n\n") +
                                        QDir::toNativeSeparators(second) + QStringLiteral("\n") +
                                        QDir::toNativeSeparators(secondRear));
    EXPECT_EQ(boxes_.boxes[1].caption, QStringLiteral("Delete"));
    EXPECT_EQ(boxes_.boxes[1].style, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2)
        << "Cancel is the default: Enter keeps the recording";

    // A file that has gone meanwhile: the failure box, and the list stays.
    QFile::remove(third);
    list->SelectItem(0, false);
    list->SelectItem(1, true);
    // Answers the question only; the failure box that follows is answered by the fallback.
    boxes_.answers = {IDOK};
    ClickButton(*window, QStringLiteral("del_file"));
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(window->Recordings().size(), 2);
    EXPECT_EQ(boxes_.boxes.back().text, QStringLiteral("The recording could not be deleted."));
    EXPECT_EQ(boxes_.boxes.back().style & 0xF0u, MB_ICONERROR);
}

TEST_F(ViewerWindowTest, OpenTakesTheFolderWindowsRecordingsAndRemembersTheFolder) {
    auto window = StartedWindow();
    const QString front =
        MakeRecording(QStringLiteral("NORMAL"), QStringLiteral("20260314_083000_F.mp4"));
    // On disk only: the rear file is not expected among the recordings that the window takes over.
    MakeRecording(QStringLiteral("NORMAL"), QStringLiteral("20260314_083000_R.mp4"));
    const QString event =
        MakeRecording(QStringLiteral("EVENT"), QStringLiteral("20260314_083030_F.mp4"));
    QString folder = card_.path();
    // Stands in for the system's folder chooser and returns the card folder at once. The old
    // handler is put back after the click, while the variable captured by reference is still
    // alive.
    const BrowseForFolderHandler previous =
        SetBrowseForFolderHandler([&](const BrowseForFolderRequest&) { return folder; });
    {
        ModalScript script;
        script.Add([](QWidget* modal) {
            auto* open = ModalOf<COpenDlg>(modal);
            // The window may be up before its search has found anything. Returning false then
            // makes the step wait for a later tick instead of pressing "play" on an empty list.
            if (open == nullptr || open->Found().isEmpty()) {
                return false;
            }
            SaveScreenshot(*open, QStringLiteral("folder_window"));
            ClickButton(*open, QStringLiteral("play"));
            return true;
        });
        // Returns when the folder window has closed, so the recordings can be checked directly
        // afterwards.
        ClickButton(*window, QStringLiteral("open"));
    }
    SetBrowseForFolderHandler(previous);
    EXPECT_EQ(window->Recordings(), (CSortStringArray{front, event}));
    EXPECT_EQ(List(*window)->GetItemCount(), 2);
    EXPECT_EQ(window->LastFolder(), folder.toStdU16String());
    // The folder is known to the window at once, and after the window has gone it has to be in the
    // settings as well.
    window.reset();
    std::u16string stored;
    ASSERT_TRUE(StoredText(company_, QString(), QStringLiteral("LastOpen"), stored));
    EXPECT_EQ(stored, folder.toStdU16String());
}

TEST_F(ViewerWindowTest, ListAndMapViewsAndTheMapWindow) {
    auto window = StartedWindow();
    // A child widget counts as visible only when its window is shown, so the checks below need
    // this.
    window->show();
    // A missing control counts as not shown.
    auto shown = [&](int kind, const char* name) {
        QWidget* control = window->FindControl(kind, QString::fromLatin1(name));
        return control != nullptr && control->isVisible();
    };
    auto checked = [&](const char* name) {
        auto* button = qobject_cast<CImgButton*>(
            window->FindControl(kSkinImgCheckBox, QString::fromLatin1(name)));
        return button != nullptr && button->GetCheck();
    };
    // The kind has to be given, because the helper looks among the ordinary buttons by default and
    // list_map is a check box.
    ClickButton(*window, QStringLiteral("list_map"), kSkinImgCheckBox);
    EXPECT_FALSE(checked("list_file"));
    EXPECT_TRUE(checked("list_map"));
    EXPECT_FALSE(shown(kSkinListCtrl, "file_list"));
    EXPECT_FALSE(shown(kSkinImgButton, "del_file"));
    EXPECT_TRUE(shown(kSkinImgButton, "map_zoom"));

    // Opens the map in its own window, whereupon the main window goes back to the list: the map is
    // no longer needed inside it.
    ClickButton(*window, QStringLiteral("map_zoom"));
    ASSERT_NE(window->MapWindow(), nullptr);
    EXPECT_TRUE(window->MapWindow()->isVisible());
    EXPECT_TRUE(window->MapShown());
    EXPECT_TRUE(checked("list_file"));
    EXPECT_TRUE(shown(kSkinListCtrl, "file_list"));
    EXPECT_FALSE(shown(kSkinImgButton, "map_zoom"));

    // Closing the map window brings the map view back into the main window, with the zoom button
    // in place of the delete button.
    ClickButton(*window->MapWindow(), QStringLiteral("close"));
    EXPECT_FALSE(window->MapWindow()->isVisible());
    EXPECT_FALSE(window->MapShown());
    EXPECT_TRUE(checked("list_map"));
    EXPECT_FALSE(shown(kSkinListCtrl, "file_list"));
    EXPECT_TRUE(shown(kSkinImgButton, "map_zoom"));

    ClickButton(*window, QStringLiteral("close"));
    EXPECT_EQ(window->MapWindow(), nullptr) << "closing the viewer takes the map window along";
    EXPECT_EQ(window->result(), IDOK);
}

TEST_F(ViewerWindowTest, AboutShowsTheVersion) {
    auto window = StartedWindow();
    ModalScript script;
    script.Add([](QWidget* modal) {
        auto* about = ModalOf<CAboutDlg>(modal);
        if (about == nullptr) {
            return false;
        }
        auto* version =
            qobject_cast<QLabel*>(about->FindControl(kSkinStatic, QStringLiteral("version")));
        EXPECT_NE(version, nullptr);
        // An EXPECT with a separate test, since ASSERT cannot be used in a function that returns a
        // value. The step has to reach the "close" click in any case, or the modal window would
        // stay open and the test would hang.
        if (version != nullptr) {
            // The build's version, not the one an older build stored.
            EXPECT_EQ(version->text(), QStringLiteral("Version " TARK_EXPECTED_VERSION));
        }
        SaveScreenshot(*about, QStringLiteral("about_window"));
        ClickButton(*about, QStringLiteral("close"));
        return true;
    });
    ClickButton(*window, QStringLiteral("about"));
    EXPECT_TRUE(script.Done());
    window.reset();
    std::u16string stored;
    ASSERT_TRUE(StoredText(company_, QString(), QStringLiteral("Version"), stored));
    // The settings description gives 1.2.3 as the default, so the stored text shows that the
    // viewer wrote its own version over it.
    EXPECT_EQ(QString::fromStdU16String(stored), QStringLiteral(TARK_EXPECTED_VERSION));
}

TEST_F(ViewerWindowTest,
       CameraSettingsTakeTheCardFolderChosenThereAndFormatWithoutACardDoesNothing) {
    // The fixture's pack has no camera settings window, so a small one is added to the store. This
    // has to follow SetUp, which clears the store when it writes the pack.
    AddDescription(u"setup",
                   QStringLiteral("<skin width=\"300\" height=\"120\">"
                                  "<text name=\"app_title\">TARK-810</text>"
                                  "<text name=\"error_nousb\">No card.</text>"
                                  "<control name=\"cancel\" x=\"10\" y=\"10\" visible=\"true\">"
                                  "<state type=\"normal\" src=\"setup.bmp\"/></control></skin>"));
    // A card whose settings file the window reads once the user has pointed at it.
    QDir().mkpath(card_.path() + QStringLiteral("/SETUP"));
    QFile settings(card_.path() + QStringLiteral("/SETUP/config.cfg"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QByteArray(252, '\0'));
    // Closed here so that the bytes are on disk before the window reads the file.
    settings.close();

    auto window = StartedWindow();
    // With no folder remembered, the camera settings window has to ask for one, which is what the
    // handler below answers.
    ASSERT_TRUE(window->LastFolder().empty());
    QString card = card_.path();
    const BrowseForFolderHandler previous =
        SetBrowseForFolderHandler([&](const BrowseForFolderRequest&) { return card; });
    {
        ModalScript script;
        script.Add([](QWidget* modal) {
            auto* setup = ModalOf<CSetupDlg>(modal);
            // The card path is empty until the chosen folder has been taken over, so the step
            // waits for it before it cancels.
            if (setup == nullptr || setup->CardPath().isEmpty()) {
                return false;
            }
            ClickButton(*setup, QStringLiteral("cancel"));
            return true;
        });
        ClickButton(*window, QStringLiteral("setting"));
        EXPECT_TRUE(script.Done());
    }
    SetBrowseForFolderHandler(previous);
    // The folder is remembered although the window was left with "cancel".
    EXPECT_EQ(window->LastFolder(), card.toStdU16String());
    EXPECT_TRUE(boxes_.boxes.empty());

    // No removable card in the device tree: no window and no box.
    QTemporaryDir devices;
    FormatCommandHooks hooks;
    hooks.roots.sys = (devices.path() + QStringLiteral("/sys")).toStdString();
    hooks.roots.dev = (devices.path() + QStringLiteral("/dev")).toStdString();
    hooks.roots.mountInfo = (devices.path() + QStringLiteral("/mountinfo")).toStdString();
    hooks.roots.swaps = (devices.path() + QStringLiteral("/swaps")).toStdString();
    const FormatCommandHooks previousHooks = SetFormatCommandHooks(hooks);
    ClickButton(*window, QStringLiteral("et_format"));
    // Put back before the checks, so the replaced paths do not stay in force for later tests.
    SetFormatCommandHooks(previousHooks);
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A description may leave controls out. The pack holds only a bare main window and the password
// window, which StartedWindow needs to get through the sign-in.
TEST_F(ViewerWindowTest, WindowWithoutItsControlsStillStarts) {
    folder_.WritePack(
        {{u"viewer", QStringLiteral("<viewer width=\"200\" height=\"100\"></viewer>")},
         {u"auth", AuthWindowDescription()}});
    auto window = StartedWindow();
    EXPECT_TRUE(window->Ready());
    // No list, no sliders, no map window description: every step skipped without a fault.
    window->FillRecordingList();
    window->DeleteRecording();
    window->OnMapZoom();
    // Called directly, as there is no slider to move; the value still has to be taken over.
    window->OnVolumeSlider(5);
    EXPECT_EQ(window->Volume(), 5u);
    EXPECT_EQ(window->NameLayout().yearLen, -1) << "no layout texts: the layout stays unset";
}

}  // namespace

namespace {

// The built default skin beside the test programs, when the build made it.
TEST(DefaultSkinWindowTest, StartsWithTheBuiltDefaultSkin) {
    const QString bin = QCoreApplication::applicationDirPath();
    if (!QFile::exists(bin + QStringLiteral("/tark810.vrk")) ||
        !QFile::exists(bin + QStringLiteral("/tark810.xml"))) {
        GTEST_SKIP() << "the default skin is not built";
    }
    const QString previousFolder = QDir::currentPath();
    MessageBoxRecorder boxes;
    // Earlier tests have left their descriptions in the shared store, and they must not be used in
    // place of the default skin's.
    CSkinResources::Instance().Clear();
    // A setting the tool wrote and the viewer does not change outlives the viewer's run.
    const std::u16string archiveKey = u"Software\\Tark\\TARK810 Viewer\\Archive";
    // Stored under the viewer's own key before it starts, so that the write-back at the end has
    // the chance to disturb it.
    ASSERT_TRUE(
        SettingsBackend::Shared().WriteDword(SettingsRoot::CurrentUser, archiveKey, u"QuotaGB", 7));
    {
        CTARK810Dlg window(bin + QStringLiteral("/tark810"));
        {
            ModalScript script;
            script.Add([](QWidget* modal) {
                auto* set = ModalOf<CSetDlg>(modal);
                if (set == nullptr) {
                    return false;
                }
                SetEditText(*set, QStringLiteral("n_pw"), QStringLiteral("demo"));
                SetEditText(*set, QStringLiteral("c_pw"), QStringLiteral("demo"));
                SaveScreenshot(*set, QStringLiteral("default_set_password"));
                ClickButton(*set, QStringLiteral("ok"));
                return true;
            });
            window.InitDialog();
        }
        ASSERT_TRUE(window.Ready());
        // The text after the check is evaluated only when it fails, which means there is at least
        // one box, so front is valid here.
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
        EXPECT_EQ(window.NameLayout().parkMarker, QStringLiteral("/PARKING/"));
        EXPECT_NE(window.FindControl(kSkinListCtrl, QStringLiteral("file_list")), nullptr);
        window.show();
        SaveScreenshot(window, QStringLiteral("default_main_window"));

        // A new script, since the first has gone with its block after checking that its step ran.
        ModalScript script;
        script.Add([](QWidget* modal) {
            auto* about = ModalOf<CAboutDlg>(modal);
            if (about == nullptr) {
                return false;
            }
            SaveScreenshot(*about, QStringLiteral("default_about"));
            ClickButton(*about, QStringLiteral("close"));
            return true;
        });
        window.OnAbout();
    }
    // Read after the block has ended, when the window has been destroyed and has written its
    // settings. Starting from 0 shows that the 7 comes from the store.
    uint32_t quota = 0;
    EXPECT_TRUE(SettingsBackend::Shared().ReadDword(SettingsRoot::CurrentUser, archiveKey,
                                                    u"QuotaGB", quota));
    EXPECT_EQ(quota, 7u);
    // The store and the current folder belong to the whole process, so both are reset for the
    // tests that follow.
    CSkinResources::Instance().Clear();
    QDir::setCurrent(previousFolder);
}

}  // namespace

namespace {

TEST(ApplicationIconTest, ThePictureInTheSkinFolderWhenTheThemeHasNone) {
    // An icon from the theme is preferred to the picture, so on a machine that has one this test
    // could not observe the picture at all.
    if (QIcon::hasThemeIcon(QStringLiteral("tark810"))) {
        GTEST_SKIP() << "the icon theme has the viewer's icon";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The skin folder does not exist yet; the result has to be a null icon and not an icon without
    // a picture.
    EXPECT_TRUE(CTARK810App::ApplicationIcon(dir.path()).isNull()) << "no picture there";
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("skin")));
    const QString path = dir.filePath(QStringLiteral("skin/tark810.png"));
    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // A file with the right name but unreadable content has to give a null icon too.
    garbage.write("not a picture");
    garbage.close();
    EXPECT_TRUE(CTARK810App::ApplicationIcon(dir.path()).isNull()) << "not a PNG";

    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(QColor(10, 120, 200));
    // The bad file is removed first, so the picture is written to a fresh one.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(picture.save(path, "PNG"));
    const QIcon icon = CTARK810App::ApplicationIcon(dir.path());
    ASSERT_FALSE(icon.isNull());
    // Asks for the size the picture was saved in, so no scaling blends the pixels. The picture has
    // a single colour, so any point inside it will do.
    EXPECT_EQ(icon.pixmap(48, 48).toImage().pixelColor(20, 20), QColor(10, 120, 200));
}

}  // namespace
