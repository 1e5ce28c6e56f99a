/*
 * Checks the path a snapshot is saved under, the name offered for it and the folder remembered for
 * each kind of save. The two name tests run a table of cases through one function each. The folder
 * test works in order on a temporary home and settings file: its steps rely on the folders and
 * remembered paths left by earlier ones.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "foundation/settings_backend.h"
#include "reports/save_folders.h"
#include "reports/snapshot.h"

namespace {

// Only the last part of the path counts: the dot in /d.v/shot is no extension, so .jpg is added,
// while /d/a.b.c keeps its own. A dot at the very end is completed, not doubled.
TEST(SnapshotNames, DefaultExtensionOnlyWhenNoneWasTyped) {
    struct Case {
        const char* chosen;
        const char* path;
    } cases[] = {
        {"/d/shot", "/d/shot.jpg"},  {"/d/shot.png", "/d/shot.png"}, {"/d/shot.jpg", "/d/shot.jpg"},
        {"/d/shot.", "/d/shot.jpg"}, {"/d.v/shot", "/d.v/shot.jpg"}, {"/d/a.b.c", "/d/a.b.c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotPath(QString::fromUtf8(c.chosen), QStringLiteral("jpg")),
                  QString::fromUtf8(c.path))
            << c.chosen;
    }
}

// Minutes don't carry into hours and part seconds are dropped: 3725000 ms is 3725 s, or 62 * 60 +
// 5, so 62m05s. A negative position counts as 0, and an empty extension leaves no dot.
TEST(SnapshotNames, OfferedNameIsTheRecordingAndThePosition) {
    struct Case {
        const char* recording;
        int64_t ms;
        const char* ext;
        const char* name;
    } cases[] = {
        {"/card/RECORD/NORMAL/20260314_083000_F.mp4", 65400, "jpg", "20260314_083000_F_01m05s.jpg"},
        {"/card/a.b.mp4", 0, "jpg", "a.b_00m00s.jpg"},
        {"/card/long.mp4", 3725000, "", "long_62m05s"},
        {"", 1000, "jpg", "Snapshot_00m01s.jpg"},
        {"/card/x.mp4", -5, "jpg", "x_00m00s.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotFileName(QString::fromUtf8(c.recording), c.ms, QString::fromUtf8(c.ext)),
                  QString::fromUtf8(c.name))
            << c.recording;
    }
}

// Each kind keeps its own folder in the store; at first, and when the folder is gone, the
// user's Pictures or Documents folder (home without them).
TEST(SaveFolders, EachKindRemembersItsOwnFolder) {
    QTemporaryDir home, config, elsewhere;
    ASSERT_TRUE(home.isValid() && config.isValid() && elsewhere.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    // The home folder Qt reports follows HOME, so the user's real Pictures and Documents play no
    // part.
    qputenv("HOME", home.path().toLocal8Bit());
    SettingsBackend store;
    store.SetFilePath((config.path() + QStringLiteral("/settings.reg")).toStdString());
    const std::u16string key = u"Software\\Maker\\Viewer";
    {
        // This object is gone before the second is built, so the folders the second one returns
        // must come through the store.
        SaveFolders folders(SettingsRoot::CurrentUser, key, store);
        EXPECT_EQ(folders.FolderFor(SaveKind::kSnapshot), QDir::homePath());
        ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
        ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        EXPECT_EQ(folders.FolderFor(SaveKind::kSnapshot),
                  home.path() + QStringLiteral("/Pictures"));
        EXPECT_EQ(folders.FolderFor(SaveKind::kReport), home.path() + QStringLiteral("/Documents"));

        ASSERT_TRUE(QDir(elsewhere.path()).mkdir(QStringLiteral("shots")));
        // A file path goes in and its folder is kept; the file itself need not exist.
        folders.Remember(SaveKind::kSnapshot, elsewhere.path() + QStringLiteral("/shots/a.jpg"));
        folders.Remember(SaveKind::kReport, elsewhere.path() + QStringLiteral("/Accidents_report"));
        folders.Remember(SaveKind::kReport, QString());  // a cancel changes nothing
    }
    // Another window, later: from the store.
    SaveFolders folders(SettingsRoot::CurrentUser, key, store);
    EXPECT_EQ(folders.FolderFor(SaveKind::kSnapshot), elsewhere.path() + QStringLiteral("/shots"));
    EXPECT_EQ(folders.FolderFor(SaveKind::kReport), elsewhere.path());
    ASSERT_TRUE(QDir(elsewhere.path() + QStringLiteral("/shots")).removeRecursively());
    EXPECT_EQ(folders.FolderFor(SaveKind::kSnapshot), home.path() + QStringLiteral("/Pictures"));
    qputenv("HOME", savedHome);
}

}  // namespace
