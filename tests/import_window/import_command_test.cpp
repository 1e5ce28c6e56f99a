#include "import_window/import_command.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../app/viewer_fixture.h"
#include "../card/fake_device_tree.h"
#include "archive/archive_writer_lock.h"
#include "archive_cards/archive_card_files.h"
#include "card/sel_drive_dlg.h"
#include "common/test_time_scale.h"
#include "demo_card.h"
#include "foundation/app_registry.h"
#include "import_window/camera_cards.h"
#include "import_window/card_watcher.h"
#include "import_window/description_text.h"
#include "import_window/import_dlg.h"
#include "import_window/import_job.h"
#include "import_window/import_texts.h"
#include "skin/control_kind_table.h"
#include "skin/skin.h"
#include "skin/skin_resources.h"
#include "skin/x_info_tip.h"

namespace {

// Before any thread starts: a mount namespace of this process's own, where the test may mount
// a file system without the rest of the machine seeing it (root only; the test skips else).
const bool kOwnMounts = ::unshare(CLONE_NEWNS) == 0 &&
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ViewerTestEnvironment);

bool SpinUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() >= ScaledWaitMs(timeoutMs)) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

constexpr uint64_t kMiB = 1024 * 1024;

// The window the command serves: an import button and the main window's import texts.
const QString kHostDescription = QStringLiteral(
    "<skin x=\"0\" y=\"0\" width=\"320\" height=\"120\" backcolor=\"#202830\">\n"
    "<area name=\"drag\" x=\"0\" y=\"0\" width=\"320\" height=\"20\"></area>\n"
    "<text name=\"import_title\">Import card</text>\n"
    "<text name=\"import_no_card\">No camera card here.</text>\n"
    "<text name=\"import_offer\">Import %1?</text>\n"
    "<control name=\"import\" x=\"8\" y=\"40\" width=\"36\" height=\"32\" visible=\"true\">"
    "<state type=\"normal\" src=\"btn_import_normal.bmp\"/>"
    "<state type=\"hover\" src=\"btn_import_hover.bmp\"/>"
    "<state type=\"click\" src=\"btn_import_click.bmp\"/>"
    "<state type=\"disable\" src=\"btn_import_disable.bmp\"/>"
    "<tooltip>Import</tooltip></control>\n"
    "</skin>\n");

class HostWindow : public CSkinDialog {
public:
    HostWindow() : CSkinDialog(kSkinTemplateId) {}

protected:
    bool OnInitDialog() override {
        CSkinDialog::OnInitDialog();
        return LoadSkin(QStringLiteral("host.xml"));
    }
};

// What the built default skin gives: the naming of its main and folder windows and the text
// of its import window.
struct DefaultSkin {
    RecordingNameLayout layout;
    QString videoExt;
    QString importWindow;
};

const DefaultSkin& Defaults() {
    static const DefaultSkin skin = [] {
        DefaultSkin read;
        const QString bin = QCoreApplication::applicationDirPath();
        EXPECT_TRUE(LoadSkinPack((bin + QStringLiteral("/tark810.vrk")).toStdString()));
        read.layout.LoadFromTexts([](const QString& key) -> std::optional<QString> {
            const QString text = TextOfDescription(u"viewer.xml", key);
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        });
        read.videoExt = TextOfDescription(u"open.xml", QStringLiteral("video_ext"));
        if (const char16_t* text = FindDescription(u"import.xml")) {
            read.importWindow = QString::fromStdU16String(text);
        }
        return read;
    }();
    return skin;
}

// (path, size, modification time) of every file below `root`.
std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> Listing(
    const std::string& root) {
    std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
        }
    }
    return files;
}

size_t RecordingFiles(const std::vector<std::string>& files) {
    size_t count = 0;
    for (const std::string& file : files) {
        count += file.size() > 4 && file.compare(file.size() - 4, 4, ".mp4") == 0 ? 1 : 0;
    }
    return count;
}

// One demo card for the whole program: writing it takes a few seconds.
struct DemoCard {
    QTemporaryDir dir;
    std::string root;
    size_t recordingFiles = 0;
};

const DemoCard& Card() {
    static const std::unique_ptr<DemoCard> card = [] {
        auto made = std::make_unique<DemoCard>();
        made->root = (made->dir.path() + QStringLiteral("/card")).toStdString();
        DemoCardSpec spec;
        spec.root = made->root;
        spec.recordingMs = 2000;
        DemoCardResult result;
        std::string error;
        EXPECT_TRUE(WriteDemoCard(spec, &result, &error)) << error;
        made->recordingFiles = RecordingFiles(result.files);
        return made;
    }();
    return *card;
}

class ImportCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        const DefaultSkin& skin = Defaults();
        ASSERT_FALSE(skin.importWindow.isEmpty()) << "the default skin has an import window";
        ASSERT_GT(Card().recordingFiles, 0u);
        QDir::setCurrent(QCoreApplication::applicationDirPath() + QStringLiteral("/skin"));
        UseSkin(true);
        archive_ = (temp_.path() + QStringLiteral("/archive/nested")).toStdString();
        StoreText(QStringLiteral("Tark"), QStringLiteral("Archive"), QStringLiteral("Folder"),
                  QString::fromStdString(archive_).toStdU16String());
    }
    void TearDown() override {
        // The store writes the setting from the command's variable when it goes: first.
        settings_.reset();
        command_.reset();
        window_.reset();
    }

    void UseSkin(bool withImportWindow) {
        CSkinResources::Instance().Clear();
        AddDescription(u"host.xml", kHostDescription);
        if (withImportWindow) {
            AddDescription(u"import.xml", Defaults().importWindow);
        }
    }

    // A removable card "sdb" with one partition mounted at `mountPoint`.
    void InsertCard(const std::string& mountPoint) {
        if (!std::filesystem::exists(tree_.Sys("sdb"))) {
            tree_.AddDisk("sdb", true, 64 * kMiB, 8, 16);
            tree_.AddPartition("sdb", "sdb1", 8, 17);
            tree_.AddLabel("DASHCAM", "sdb1");
        }
        tree_.SetMountInfo(MountLine(20, 8, 2, "/", "/dev/sda2", "ext4") +
                           MountLine(31, 8, 17, mountPoint, tree_.Dev("sdb1")));
    }

    void MakeCommand() {
        settings_.reset();
        command_.reset();
        window_ = std::make_unique<HostWindow>();
        ASSERT_TRUE(window_->InitDialog());
        ImportCommandHost host;
        host.window = window_.get();
        host.layout = [] { return Defaults().layout; };
        host.videoExt = [] { return Defaults().videoExt; };
        // The folder as the main window hands it over: from its bound setting.
        host.archiveFolder = [this] { return QString::fromStdU16String(archiveFolder_); };
        command_ = std::make_unique<CImportCommand>(host);
        // The setting as the main window binds it: read from the store.
        settingsText_ =
            u"<AppRegistry><company>Tark</company><appliction>Viewer</appliction>"
            u"<section name=\"Archive\"><key type=\"string\" default=\"~/Videos/TARK810\">Folder"
            u"</key></section></AppRegistry>";
        settings_ = std::make_unique<CAppRegistry>();
        settings_->Load(settingsText_);
        settings_->Bind(u"\\Archive\\Folder", archiveFolder_);
        command_->SetDeviceRoots(tree_.Roots());
    }

    // Runs one import through the command and waits for its end.
    QString Import() {
        bool ended = false;
        QObject::connect(command_.get(), &CImportCommand::ImportEnded, [&ended] { ended = true; });
        command_->OnImport();
        EXPECT_TRUE(SpinUntil([&] { return ended; }, 60000)) << "the import did not end";
        return command_->EndSentence();
    }

    QTemporaryDir temp_;
    FakeDeviceTree tree_;
    std::string archive_;
    std::u16string archiveFolder_;  // bound to the store as the main window binds its own
    std::u16string settingsText_;
    std::unique_ptr<CAppRegistry> settings_;
    std::unique_ptr<HostWindow> window_;
    std::unique_ptr<CImportCommand> command_;
};

// The one card is imported into the archive folder of the setting, made where missing; the
// window shows the counts; a second import copies nothing; the card is left as it was.
TEST_F(ImportCommandTest, ImportsTheCardIntoTheArchiveAndCountsWhatItCopied) {
    InsertCard(Card().root);
    MakeCommand();
    const auto before = Listing(Card().root);
    MessageBoxRecorder boxes;
    // The import button's tooltip tells the progress while the import runs.
    QWidget* button = window_->FindControl(kSkinImgButton, QStringLiteral("import"));
    ASSERT_NE(button, nullptr);
    QStringList tips;
    QObject::connect(&command_->Job(), &CImportJob::ProgressChanged,
                     [&] { tips << window_->Skin()->Tooltip()->ToolText(button); });

    const QString first = Import();
    ASSERT_FALSE(tips.isEmpty());
    EXPECT_TRUE(tips.back().startsWith(QStringLiteral("Importing the card: Files: ")))
        << tips.back().toStdString();
    EXPECT_EQ(window_->Skin()->Tooltip()->ToolText(button), QStringLiteral("Import"))
        << "the button's own tooltip again at the end";
    const size_t n = Card().recordingFiles;
    EXPECT_EQ(first, QStringLiteral("Import finished: %1 copied, 0 already in the archive, 0 "
                                    "damaged.")
                         .arg(n));
    ASSERT_NE(command_->Window(), nullptr);
    EXPECT_TRUE(command_->Window()->isVisible());
    EXPECT_EQ(command_->Window()->Shown("status"), first);
    EXPECT_EQ(command_->Window()->Shown("files"), QStringLiteral("Files: %1 of %1").arg(n));
    EXPECT_EQ(command_->PlainBox(), nullptr);
    EXPECT_TRUE(boxes.boxes.empty()) << "the window tells the end, no box";
    SaveScreenshot(*command_->Window(), QStringLiteral("import_window_done"));
    size_t archived = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(archive_)) {
        archived += entry.is_regular_file() && entry.path().extension() == ".mp4" ? 1 : 0;
    }
    EXPECT_EQ(archived, n);
    EXPECT_TRUE(std::filesystem::exists(ArchiveIndexPath(archive_)));

    EXPECT_EQ(
        Import(),
        QStringLiteral("Import finished: 0 copied, %1 already in the archive, 0 damaged.").arg(n));
    EXPECT_EQ(Listing(Card().root), before) << "the card was written";
}

// Several cards with the camera's folders: the drive selection window names them all and the
// one chosen is imported.
TEST_F(ImportCommandTest, OfSeveralCardsTheOneChosenIsImported) {
    const std::string second = (temp_.path() + QStringLiteral("/second")).toStdString();
    std::filesystem::create_directories(second + "/RECORD/NORMAL");
    const std::string normal = Card().root + "/RECORD/NORMAL";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(normal)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::filesystem::copy_file(normal + "/" + names.front(),
                               second + "/RECORD/NORMAL/" + names.front());
    InsertCard(Card().root);
    tree_.AddDisk("sdc", true, 64 * kMiB, 8, 32);
    tree_.AddPartition("sdc", "sdc1", 8, 33);
    tree_.SetMountInfo(MountLine(20, 8, 2, "/", "/dev/sda2", "ext4") +
                       MountLine(31, 8, 17, Card().root, tree_.Dev("sdb1")) +
                       MountLine(32, 8, 33, second, tree_.Dev("sdc1")));
    MakeCommand();
    QStringList listed;
    ModalScript script;
    script.Add([&listed](QWidget* modal) {
        auto* select = qobject_cast<CSelDriveDlg*>(modal);
        if (select == nullptr || !select->isVisible()) {
            return false;
        }
        for (int i = 0; i < select->DriveList()->count(); ++i) {
            listed << select->DriveList()->itemText(i);
        }
        select->DriveList()->setCurrentIndex(1);
        select->OkButton()->click();
        return true;
    });
    EXPECT_EQ(Import(),
              QStringLiteral("Import finished: 1 copied, 0 already in the archive, 0 damaged."));
    EXPECT_TRUE(script.Done());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].contains(QString::fromStdString(Card().root)));
    EXPECT_TRUE(listed[1].contains(QString::fromStdString(second)));
}

// A skin without the import window: the same import in a plain progress box, its end in a box.
TEST_F(ImportCommandTest, WithoutTheImportWindowAPlainBoxShowsTheProgress) {
    UseSkin(false);
    InsertCard(Card().root);
    MakeCommand();
    MessageBoxRecorder boxes;
    bool boxShown = false;
    QObject::connect(&command_->Job(), &CImportJob::ProgressChanged, [&] {
        boxShown =
            boxShown || (command_->PlainBox() != nullptr && command_->PlainBox()->isVisible() &&
                         command_->PlainBox()->labelText().contains(QStringLiteral("Files: ")));
    });
    const QString sentence = Import();
    EXPECT_EQ(command_->Window(), nullptr);
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(boxes.Texts(), std::vector<QString>{sentence});
    EXPECT_TRUE(sentence.startsWith(
        QStringLiteral("Import finished: %1 copied").arg(Card().recordingFiles)))
        << sentence.toStdString();
}

// The window closed while the import runs comes back with the command; Cancel stops the import
// before its next file; what stopped it is said in the window.
TEST_F(ImportCommandTest, CancelStopsTheImportAndSaysSo) {
    InsertCard(Card().root);
    MakeCommand();
    bool ended = false;
    QObject::connect(command_.get(), &CImportCommand::ImportEnded, [&ended] { ended = true; });
    command_->OnImport();
    ASSERT_NE(command_->Window(), nullptr);
    ASSERT_TRUE(command_->Job().IsRunning());
    // Closed, the window goes and the import runs on; the command again brings it back.
    ClickButton(*command_->Window(), QStringLiteral("close"));
    EXPECT_FALSE(command_->Window()->isVisible());
    command_->OnImport();
    EXPECT_TRUE(command_->Window()->isVisible());
    ClickButton(*command_->Window(), QStringLiteral("cancel"));
    ASSERT_TRUE(SpinUntil([&] { return ended; }, 60000));
    EXPECT_EQ(command_->Job().Report().outcome, ImportOutcome::kCancelled);
    EXPECT_EQ(command_->EndSentence(), QStringLiteral("The import was cancelled."));
    EXPECT_EQ(command_->Window()->Shown("status"), command_->EndSentence());
    EXPECT_LT(command_->Job().Report().copied, Card().recordingFiles);
}

// Another writer holds the archive: the import is refused with the archive's sentence.
TEST_F(ImportCommandTest, AnotherWriterOfTheArchiveRefusesTheImport) {
    InsertCard(Card().root);
    MakeCommand();
    std::filesystem::create_directories(archive_);
    ArchiveWriterLock other;
    std::string error;
    ASSERT_TRUE(other.Acquire(archive_, &error)) << error;
    const QString sentence = Import();
    EXPECT_EQ(command_->Job().Report().outcome, ImportOutcome::kRefused);
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("Another import or reindex is writing")))
        << sentence.toStdString();
}

// No removable card with the camera's folders: the box of the skin's "import_no_card", and no
// import; a card without the camera's folders and a fixed disk with them do not count.
TEST_F(ImportCommandTest, NoCameraCardGivesTheNoCardBox) {
    const std::string plain = (temp_.path() + QStringLiteral("/plain")).toStdString();
    std::filesystem::create_directories(plain + "/DCIM");
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no drive", [] {}},
        {"a removable card without the camera's folders", [&] { InsertCard(plain); }},
        {"a fixed disk with them",
         [&] {
             tree_.AddDisk("sdc", false, 64 * kMiB, 8, 32);
             tree_.SetMountInfo(MountLine(40, 8, 32, Card().root, tree_.Dev("sdc")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        MakeCommand();
        MessageBoxRecorder boxes;
        command_->OnImport();
        EXPECT_EQ(boxes.Texts(), std::vector<QString>{QStringLiteral("No camera card here.")});
        EXPECT_FALSE(command_->Job().IsRunning());
        EXPECT_EQ(command_->Window(), nullptr);
    }
}

// A card mounted while the command watches is offered once, naming it; declined, it is not
// offered again when it comes back.
TEST_F(ImportCommandTest, ANewlyMountedCardIsOfferedOnce) {
    MakeCommand();
    command_->Bind();
    MessageBoxRecorder boxes;
    boxes.fallback = IDNO;
    InsertCard(Card().root);
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 5000)) << "no offer";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Import ") +
                                               QString::fromStdString(tree_.Dev("sdb"))))
        << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.contains(QString::fromStdString(Card().root)));
    EXPECT_FALSE(command_->Job().IsRunning());

    tree_.SetMountInfo(MountLine(20, 8, 2, "/", "/dev/sda2", "ext4"));
    command_->Watcher().CheckNow();
    InsertCard(Card().root);
    command_->Watcher().CheckNow();
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(boxes.boxes.size(), 1u) << "offered twice";
}

// On the system's own table the watcher follows the kernel's marks: a mount is seen at once,
// without polling.
TEST(CardWatcher, TheKernelsMountTableIsFollowedByItsMarks) {
    if (!kOwnMounts) {
        GTEST_SKIP() << "no mount namespace of our own here (needs root)";
    }
    QTemporaryDir dir;
    const QByteArray point = dir.path().toUtf8();
    CCardWatcher watcher;
    watcher.Start(DeviceRoots(), [](const CameraCard&) {});
    ASSERT_TRUE(watcher.FollowsKernelMarks());
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher.ChangesSeen(), 0);
    ASSERT_EQ(::mount("none", point.constData(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    EXPECT_TRUE(SpinUntil([&] { return watcher.ChangesSeen() == 1; }, 500))
        << "the mount was not seen";
    ASSERT_EQ(::umount(point.constData()), 0);
    EXPECT_TRUE(SpinUntil([&] { return watcher.ChangesSeen() == 2; }, 500))
        << "the unmount was not seen";
}

// What a change of the mount table added: the mount points of the new lines only.
TEST(MountTableChange, AddedMountPointsAreTheNewLines) {
    const std::string root = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
    const std::string card = "31 22 8:17 / /media/u/CARD rw - vfat /dev/sdb1 rw\n";
    const std::string spaced = "32 22 8:33 / /media/u/MY\\040CARD rw - vfat /dev/sdc1 rw\n";
    const std::string otherDevice = "33 22 8:49 / /media/u/CARD rw - vfat /dev/sdd1 rw\n";
    struct Case {
        const char* what;
        std::string before;
        std::string after;
        std::vector<std::string> added;
    };
    const Case cases[] = {
        {"nothing changed", root + card, root + card, {}},
        {"a card mounted", root, root + card, {"/media/u/CARD"}},
        {"a card unmounted", root + card, root, {}},
        {"an escaped mount point", root, root + spaced, {"/media/u/MY CARD"}},
        {"another card at the same place", root + card, root + otherDevice, {"/media/u/CARD"}},
        {"a damaged line passed over", root, root + "garbage\n" + card, {"/media/u/CARD"}},
        {"a first reading", "", root + card, {"/", "/media/u/CARD"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddedMountPoints(c.before, c.after), c.added) << c.what;
    }
}

// The window's lines for a progress report: the figures that are known, in the skin's words.
TEST(ImportProgressTexts, FiguresThatAreKnownAreShown) {
    const ImportTextLookup defaults = [](const char*, const QString& fallback) { return fallback; };
    ImportProgress early;
    early.filesTotal = 12;
    early.bytesTotal = 96'000'000;
    ImportProgress running = early;
    running.filesDone = 3;
    running.bytesDone = 20'500'000;
    running.bytesPerSecond = 31'240'000;
    running.secondsLeft = 41.2;
    running.current = "20260314_083000_F.mp4";
    ImportProgress hashing = early;  // files found archived already: no bytes copied
    hashing.bytesTotal = 0;
    hashing.filesDone = 6;
    ImportProgress long_ = running;
    long_.secondsLeft = 3 * 3600 + 5;
    struct Case {
        const char* what;
        ImportProgress progress;
        QString joined;
        int percent;
    };
    const Case cases[] = {
        {"before the first file", early, "Files: 0 of 12\n0.0 MB of 96.0 MB", 0},
        {"while copying", running,
         "Files: 3 of 12\n20.5 MB of 96.0 MB\n31.2 MB/s\n0:42 left\nCopying "
         "20260314_083000_F.mp4",
         21},
        {"nothing to copy", hashing, "Files: 6 of 12\n0.0 MB of 0.0 MB", 50},
        {"hours left", long_,
         "Files: 3 of 12\n20.5 MB of 96.0 MB\n31.2 MB/s\n3:00:05 left\nCopying "
         "20260314_083000_F.mp4",
         21},
    };
    for (const Case& c : cases) {
        const ImportProgressTexts texts = DescribeImportProgress(c.progress, defaults);
        EXPECT_EQ(texts.Joined(), c.joined) << c.what;
        EXPECT_EQ(texts.percent, c.percent) << c.what;
    }
    // The skin's words replace the defaults.
    const ImportProgressTexts worded =
        DescribeImportProgress(running, [](const char* key, const QString& fallback) {
            return std::string(key) == "import_left" ? QStringLiteral("noch %1") : fallback;
        });
    EXPECT_EQ(worded.left, QStringLiteral("noch 0:42"));
}

// The worker copies in the idle I/O class and at a lower CPU priority, its own thread alone.
TEST(ImportJobPriority, TheWorkerThreadAloneIsLowered) {
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    int ioPriority = -1;
    int nice = -100;
    std::thread worker([&] {
        ASSERT_TRUE(LowerThisThreadsPriority());
        ioPriority = static_cast<int>(syscall(SYS_ioprio_get, 1, 0));
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    });
    worker.join();
    EXPECT_EQ(ioPriority, 3 << 13) << "the idle class";
    EXPECT_EQ(nice, std::max(before, 10));
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), before);
}

TEST(ArchiveFolderSetting, LeadingTildeIsTheHomeFolder) {
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : ".";
    EXPECT_EQ(ExpandHomeFolder("~/Videos/TARK810"), home + "/Videos/TARK810");
    EXPECT_EQ(ExpandHomeFolder("~"), home);
    EXPECT_EQ(ExpandHomeFolder("/srv/archive"), "/srv/archive");
    EXPECT_EQ(ExpandHomeFolder("~other/archive"), "~other/archive");
    EXPECT_EQ(ExpandHomeFolder("a/~/b"), "a/~/b");
}

}  // namespace
