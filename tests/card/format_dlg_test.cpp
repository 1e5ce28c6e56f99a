/*
 * Drives the card dialogs and the whole format command through real Qt event loops, with image
 * files in place of cards. Dialog tests run a dialog modally, act on it from inside its loop and
 * check the result afterwards; a recorder on the progress bar shows what the worker thread
 * delivers and when. Command tests add a fake device tree, a replaced unmount step, a message box
 * handler that records and answers, and a timer that operates the drive selection. The first
 * sector of the image tells whether a format went through.
 */
#include "card/format_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "card/format_command.h"
#include "card/sel_drive_dlg.h"
#include "common/widget_test_support.h"
#include "controls/text_progress_ctrl.h"
#include "fake_device_tree.h"
#include "platform/message_box.h"
#include "platform/message_numbers.h"
#include "platform/window_message.h"
#include "skin/skin_dialog.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Has no text for the selection's cancel button and none for a missing card. Tests depend on both
// gaps: one expects the built-in cancel text, another expects silence until it adds the text
// itself.
const char kDescription[] = R"(<skin width="200" height="100">
  <text name="sel_drive_title">Pick the card</text>
  <text name="sel_drive_ok">Use it</text>
  <text name="format_dlg_title">Format card</text>
  <text name="format_warning">Everything on the card goes.</text>
  <text name="format_complete">Formatted.</text>
  <text name="format_failure">Not formatted.</text>
  <text name="formatting_txt">Formatting:</text>
</skin>)";

std::unique_ptr<CSkinDialog> SkinnedWindow() {
    auto window = std::make_unique<CSkinDialog>(CSkinDialog::kSkinTemplateId);
    EXPECT_TRUE(window->LoadSkinText(QString::fromUtf8(kDescription)));
    return window;
}

// Returns the eight bytes at offset 82 of the boot sector, where a FAT32 volume carries its type
// string. The buffer starts as zeros, so a missing, short or blank file gives eight zero
// characters instead of an error.
std::string BootType(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string sector(512, '\0');
    file.read(sector.data(), 512);
    return sector.substr(82, 8);
}

// Runs `whileOpen` once the dialog's own event loop runs, then the dialog.
int RunModal(QDialog& dialog, const std::function<void()>& whileOpen) {
    // A zero timer fires only when events are processed, so the callback finds the dialog inside
    // exec. Both timers have the dialog as context and lapse if it is destroyed first.
    QTimer::singleShot(0, &dialog, whileOpen);
    // A dialog that does not end by itself fails the test instead of hanging it.
    QTimer::singleShot(30000, &dialog, [&dialog] { dialog.done(-1); });
    return dialog.exec();
}

// A picture of the window in the build tree, to look at.
void SaveLook(QWidget& window, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // The outcome of saving is not checked, so an unwritable folder does not fail a test.
    window.grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
}

TEST(SelDriveDlg, SkinTextsAndFirstDriveByDefault) {
    auto window = SkinnedWindow();
    CSelDriveDlg dialog(window.get());
    dialog.SetSkin(window->Skin());
    dialog.AddDrive(QStringLiteral("/dev/sdb  32.0 GB"));
    dialog.AddDrive(QStringLiteral("/dev/sdc  8.0 GB"));
    // No drive counts as chosen before the dialog has run, even with entries in the list. Pressing
    // OK without touching the list then yields entry 0.
    EXPECT_EQ(dialog.SelectedIndex(), -1);
    QString title;
    QString ok;
    QString cancel;
    int entries = 0;
    const int result = RunModal(dialog, [&] {
        title = dialog.windowTitle();
        ok = dialog.OkButton()->text();
        cancel = dialog.CancelButton()->text();
        entries = dialog.DriveList()->count();
        SaveLook(dialog, QStringLiteral("select_card"));
        dialog.OkButton()->click();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.SelectedIndex(), 0);
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(title, QStringLiteral("Pick the card"));
    EXPECT_EQ(ok, QStringLiteral("Use it"));
    EXPECT_EQ(cancel, QString::fromUtf8("취소"));  // the skin has no text for it
}

TEST(SelDriveDlg, SelectionFollowsTheListAndCancelEndsIt) {
    // Neither a parent nor a skin is given, so the title checked below is the built-in one.
    CSelDriveDlg dialog;
    dialog.AddDrive(QStringLiteral("a"));
    dialog.AddDrive(QStringLiteral("b"));
    int result = RunModal(dialog, [&] {
        dialog.DriveList()->setCurrentIndex(1);
        dialog.OkButton()->click();
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.SelectedIndex(), 1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select removable drive"));

    CSelDriveDlg other;
    other.AddDrive(QStringLiteral("a"));
    result = RunModal(other, [&] { QTest::keyClick(&other, Qt::Key_Escape); });
    EXPECT_EQ(result, IDCANCEL);
}

// Gives each test its own folder and a window with the test skin. FormatCommandTest builds on it,
// calling its SetUp first and its TearDown last.
class FormatDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tark-format-dlg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        window_ = SkinnedWindow();
    }
    void TearDown() override {
        window_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Creates a sparse file that reads as zeros, so the FAT32 type string can only come from a
    // format. The name is fixed: a second call in the same test replaces the first image.
    std::string Image(uint64_t bytes) {
        std::string path = (dir_ / "card.img").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc).close();
        std::filesystem::resize_file(path, bytes);
        return path;
    }

    std::filesystem::path dir_;
    std::unique_ptr<CSkinDialog> window_;
};

// Records the positions the worker sets on the bar, and whether the dialog was still up.
class ProgressRecorder : public QObject {
public:
    // Create it after the dialog and before the dialog runs; the filter sees only what reaches the
    // bar from then on, and tests expect the very first position.
    ProgressRecorder(CFormatDlg* dialog) : dialog_(dialog) {
        dialog->Progress()->installEventFilter(this);
    }
    std::vector<int> positions;
    std::vector<bool> visible;
    // Optional. Called once, from inside the filter, when the first position has been recorded but
    // has not yet reached the bar.
    std::function<void()> onFirst;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The filter sees all events sent to the bar, paints and resizes included; the null check
        // passes over those that are not window messages.
        CWindowMessage* message = CWindowMessage::From(event);
        if (message != nullptr && message->message == PBM_SETPOS) {
            positions.push_back(static_cast<int>(message->wParam));
            visible.push_back(dialog_->isVisible());
            if (positions.size() == 1 && onFirst) {
                onFirst();
            }
        }
        // False lets the message go on to the bar. Swallowing it would leave the bar's own
        // position unset, and a test reads that at the end.
        return false;
    }

private:
    CFormatDlg* dialog_;
};

TEST_F(FormatDlgTest, ProgressArrivesInOrderAndReaches100BeforeItCloses) {
    const std::string image = Image(256 * kMiB);
    CFormatDlg dialog(window_.get());
    dialog.SetTarget(image);
    dialog.SetSkin(window_->Skin());
    ProgressRecorder recorder(&dialog);
    // Nothing is done while it is open: the dialog starts the format and closes by itself.
    const int result = RunModal(dialog, [] {});
    ASSERT_EQ(result, IDOK) << dialog.Result().message;
    ASSERT_GE(recorder.positions.size(), 3u);
    EXPECT_EQ(recorder.positions.front(), 0);
    EXPECT_EQ(recorder.positions.back(), 100);
    for (size_t i = 1; i < recorder.positions.size(); ++i) {
        // Equal neighbours are allowed here, unlike in the formatter's own test, because the done
        // report sets the bar to 100 as well.
        EXPECT_GE(recorder.positions[i], recorder.positions[i - 1]);
    }
    for (bool shown : recorder.visible) {
        EXPECT_TRUE(shown);
    }
    EXPECT_EQ(dialog.Progress()->Pos(), 100);
    EXPECT_EQ(dialog.Progress()->Maximum(), 100);
    EXPECT_TRUE(dialog.Progress()->ShowPercent());
    EXPECT_EQ(dialog.Progress()->Text(), QStringLiteral("Formatting:"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Format card"));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(BootType(image), "FAT32   ");
    SaveLook(dialog, QStringLiteral("format_card"));
}

TEST_F(FormatDlgTest, KeysAndCloseRequestsDoNotEndItWhileItRuns) {
    CFormatDlg dialog(window_.get());
    dialog.SetTarget(Image(128 * kMiB));
    ProgressRecorder recorder(&dialog);
    bool stillOpen = false;
    // The worker waits for this handler, so the format is certainly still running.
    recorder.onFirst = [&] {
        // Return, Enter and Space would press a default or focused button, and Escape would reject
        // a plain dialog. close() and reject() then try the same without the keyboard, and
        // processEvents delivers whatever was only queued.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
            QTest::keyClick(&dialog, key);
        }
        dialog.close();
        dialog.reject();
        QCoreApplication::processEvents();
        // Noted here and checked later, since by the time RunModal returns the dialog has closed
        // in any case.
        stillOpen = dialog.isVisible() && dialog.IsRunning();
    };
    const int result = RunModal(dialog, [] {});
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(recorder.positions.back(), 100);
}

TEST_F(FormatDlgTest, FailedFormatEndsAsCancelled) {
    CFormatDlg dialog(window_.get());
    dialog.SetTarget(Image(16 * kMiB));  // too small for FAT32
    ProgressRecorder recorder(&dialog);
    EXPECT_EQ(RunModal(dialog, [] {}), IDCANCEL);
    EXPECT_EQ(dialog.Result().code, FatFormatCode::kLayout);
    ASSERT_FALSE(recorder.positions.empty());
    // A full bar is therefore no sign of success; the dialog's return value and Result() are.
    EXPECT_EQ(recorder.positions.back(), 100);  // the done report fills the bar
}

TEST_F(FormatDlgTest, TargetThatCannotBeOpenedEndsAsFailure) {
    // One target does not exist and the other is a folder. Neither format starts, so no position
    // ever reaches the bar, not even the 100 of a done report, and the dialog still has to end.
    for (const std::string& target : {(dir_ / "gone.img").string(), dir_.string()}) {
        CFormatDlg dialog(window_.get());
        dialog.SetTarget(target);
        ProgressRecorder recorder(&dialog);
        EXPECT_EQ(RunModal(dialog, [] {}), IDCANCEL) << target;
        EXPECT_FALSE(dialog.Result().started);
        EXPECT_TRUE(recorder.positions.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "gone.img"));
}

TEST_F(FormatDlgTest, ConfirmedIdentityIsCheckedBeforeWriting) {
    const std::string image = Image(64 * kMiB);
    CFormatDlg dialog(window_.get());
    DeviceIdentity wrong;
    // The size is right, so the refusal has to come from the other identity fields, which keep
    // their defaults.
    wrong.sizeBytes = 64 * kMiB;
    dialog.SetTarget(image, wrong);
    EXPECT_EQ(RunModal(dialog, [] {}), IDCANCEL);
    EXPECT_EQ(dialog.Result().code, FatFormatCode::kChanged);
    EXPECT_NE(BootType(image), "FAT32   ");
}

TEST_F(FormatDlgTest, DestroyedWhileRunningStopsTheWorkerWithoutHanging) {
    const std::string image = Image(512 * kMiB);
    auto dialog = std::make_unique<CFormatDlg>(window_.get());
    dialog->SetTarget(image);
    ProgressRecorder recorder(dialog.get());
    // Shown without exec, which would not return before the format was over; the test needs
    // control while the worker is busy. qWaitFor processes events until the first position
    // arrives.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.positions.empty(); }, 10000));
    // The worker now waits for the window thread to show its next step, which it never does
    // before the dialog goes: going away must stop the format, not wait for it to end.
    dialog.reset();  // joins the worker; must not wait on the window thread
    // The primary boot sector is the format's last write: a stopped format has none.
    EXPECT_NE(BootType(image), "FAT32   ") << "the format ran to its end";
}

// The whole command on a fake device tree whose card node is an image file.
class FormatCommandTest : public FormatDlgTest {
protected:
    // Builds the surroundings before any command runs. The tree starts with one fixed disk, sda,
    // which must not be offered; tests that need a card call AddCard.
    void SetUp() override {
        FormatDlgTest::SetUp();
        tree_ = std::make_unique<FakeDeviceTree>();
        tree_->AddDisk("sda", false, 64 * kMiB, 8, 0);
        FormatCommandHooks hooks;
        hooks.roots = tree_->Roots();
        hooks.unmount = [this](const CardMount& mount) {
            unmounted_.push_back(mount.mountPoint);
            if (unmountWorks_) {
                // A successful unmount has to be visible in the mount list, so it is rewritten to
                // hold just the system's root. On failure the list stays as it was.
                tree_->SetMountInfo(MountLine(20, 8, 2, "/", "/dev/sda2", "ext4"));
            }
            return unmountWorks_;
        };
        previousHooks_ = SetFormatCommandHooks(hooks);
        previousBoxes_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
            boxes_.push_back(request);
            // Answers are used up from the front, one per box. Once they run out every box gets
            // OK, so a test that sets none confirms the warning.
            const int answer = answers_.empty() ? IDOK : answers_.front();
            if (!answers_.empty()) {
                answers_.erase(answers_.begin());
            }
            return answer;
        });
        // Answers the drive selection as soon as it is up.
        connect_ = std::make_unique<QTimer>();
        connect_->setInterval(5);
        QObject::connect(connect_.get(), &QTimer::timeout, [this] {
            // The command blocks in the selection's own event loop, so the test cannot click by
            // itself; the timer keeps firing in there. The cast gives null while no dialog or a
            // different one is up, which leaves the format dialog alone.
            auto* select = qobject_cast<CSelDriveDlg*>(QApplication::activeModalWidget());
            if (select != nullptr && select->isVisible()) {
                ++selections_;
                if (selectDrive_) {
                    select->OkButton()->click();
                } else {
                    select->CancelButton()->click();
                }
            }
        });
        connect_->start();
    }
    void TearDown() override {
        // The timer, the box handler and the hooks all refer to this fixture, so they are taken
        // away before the tree and the other members go.
        connect_.reset();
        SetMessageBoxHandler(previousBoxes_);
        SetFormatCommandHooks(previousHooks_);
        tree_.reset();
        FormatDlgTest::TearDown();
    }
    // One removable disk, 8:16, with one partition, 8:17, whose label link gives the card its
    // name. Mount lines in the tests must use 8:17 to count as the card's.
    void AddCard(uint64_t bytes) {
        tree_->AddDisk("sdb", true, bytes, 8, 16);
        tree_->AddPartition("sdb", "sdb1", 8, 17);
        tree_->AddLabel("DASHCAM", "sdb1");
    }
    std::string Card() const { return tree_->Dev("sdb"); }

    std::unique_ptr<FakeDeviceTree> tree_;
    FormatCommandHooks previousHooks_;
    MessageBoxHandler previousBoxes_;
    std::unique_ptr<QTimer> connect_;
    std::vector<MessageBoxRequest> boxes_;
    // Empty means OK for each box.
    std::vector<int> answers_;
    std::vector<std::string> unmounted_;
    bool unmountWorks_ = true;
    // False makes the timer press Cancel in the selection.
    bool selectDrive_ = true;
    int selections_ = 0;
};

// Without a card the command says so when the skin has the text for it, and shows nothing
// otherwise.
TEST_F(FormatCommandTest, NoCardShowsTheSkinsNoCardTextOrNothing) {
    RunFormatCommand(window_.get());
    EXPECT_EQ(selections_, 0);
    EXPECT_TRUE(boxes_.empty());

    std::string description = kDescription;
    // The new text goes in just before the closing tag, and loading the skin again on the same
    // window makes it available to the second run.
    description.insert(description.find("</skin>"),
                       "<text name=\"format_no_card\">No card here.</text>");
    ASSERT_TRUE(window_->LoadSkinText(QString::fromStdString(description)));
    RunFormatCommand(window_.get());
    EXPECT_EQ(selections_, 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("No card here."));
    EXPECT_EQ(boxes_[0].caption, QStringLiteral("Format card"));
    EXPECT_EQ(boxes_[0].style, MB_ICONINFORMATION | MB_OK);
    EXPECT_EQ(boxes_[0].parent, window_.get());
}

TEST_F(FormatCommandTest, CancelledChoiceOrWarningLeavesTheCardUntouched) {
    AddCard(64 * kMiB);
    selectDrive_ = false;
    RunFormatCommand(window_.get());
    EXPECT_EQ(selections_, 1);
    // Cancelling the selection ends the command before the warning is shown.
    EXPECT_TRUE(boxes_.empty());

    selectDrive_ = true;
    answers_ = {IDCANCEL};
    RunFormatCommand(window_.get());
    ASSERT_EQ(boxes_.size(), 1u);
    // The warning names the card the user is about to lose.
    EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("Everything on the card goes.")));
    EXPECT_TRUE(boxes_[0].text.contains(QString::fromStdString(Card())));
    // Sizes are shown in decimal units: 64 MiB is 67,108,864 bytes, hence 67 MB and not 64.
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("67 MB")));
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("DASHCAM")));
    EXPECT_EQ(boxes_[0].caption, QStringLiteral("Format card"));
    EXPECT_EQ(boxes_[0].style, MB_ICONWARNING | MB_OKCANCEL);
    EXPECT_NE(BootType(Card()), "FAT32   ");
}

TEST_F(FormatCommandTest, ConfirmedCardIsUnmountedFormattedAndReported) {
    AddCard(64 * kMiB);
    tree_->SetMountInfo(MountLine(20, 8, 2, "/", "/dev/sda2", "ext4") +
                        MountLine(95, 8, 17, "/media/u/DASHCAM", Card() + "1"));
    RunFormatCommand(window_.get());
    EXPECT_EQ(unmounted_, std::vector<std::string>{"/media/u/DASHCAM"});
    // The first box is the warning, answered with OK by default, and the second reports the
    // outcome. The mount on sda2 belongs to another disk and must not show up among the unmounted.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text, QStringLiteral("Formatted."));
    EXPECT_EQ(boxes_[1].caption, QStringLiteral("Format card"));
    EXPECT_EQ(boxes_[1].style, MB_ICONINFORMATION);
    EXPECT_EQ(BootType(Card()), "FAT32   ");
}

TEST_F(FormatCommandTest, RefusalsAreShownAndNothingIsWritten) {
    AddCard(64 * kMiB);
    // The card holds a file system the system uses: no unmount is even tried.
    tree_->SetMountInfo(MountLine(95, 8, 17, "/home", Card() + "1"));
    RunFormatCommand(window_.get());
    ASSERT_EQ(boxes_.size(), 2u);
    // The message names the mount point, so the user can see why the card was refused.
    EXPECT_TRUE(boxes_[1].text.contains(QStringLiteral("/home")));
    EXPECT_EQ(boxes_[1].style, MB_ICONWARNING | MB_OK);
    EXPECT_TRUE(unmounted_.empty());

    // The card's own mount that cannot be unmounted: the user is asked to do it.
    boxes_.clear();
    unmountWorks_ = false;
    tree_->SetMountInfo(MountLine(95, 8, 17, "/media/u/DASHCAM", Card() + "1"));
    RunFormatCommand(window_.get());
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(boxes_[1].text.contains(QStringLiteral("unmount")));
    // Eight zero bytes show that the blank image was not written to, which says more than the
    // absence of the FAT32 string.
    EXPECT_EQ(BootType(Card()), std::string(8, '\0'));
}

TEST_F(FormatCommandTest, FailedFormatShowsTheFailureWithItsReason) {
    // The card gets through selection and warning; its size is refused only by the formatter. The
    // final box must therefore join the skin's failure text with the formatter's message.
    AddCard(16 * kMiB);
    RunFormatCommand(window_.get());
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(boxes_[1].text.startsWith(QStringLiteral("Not formatted.")));
    EXPECT_TRUE(boxes_[1].text.contains(QStringLiteral("too small")));
    EXPECT_EQ(boxes_[1].style, MB_ICONINFORMATION);
}

}  // namespace
