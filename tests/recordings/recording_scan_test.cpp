#include "recordings/recording_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "recordings/file_name_bytes.h"
#include "recordings/recording_files.h"

namespace {

RecordingNameLayout DemoLayout() {
    RecordingNameLayout layout;
    layout.eventMarker = "EVENT";
    layout.parkMarker = "PARK";
    layout.rearMarker = "R";
    layout.yearPos = 0;
    layout.yearLen = 4;
    layout.monthPos = 4;
    layout.monthLen = 2;
    layout.dayPos = 6;
    layout.dayLen = 2;
    // In 20261220_100000_R.mp4 the date takes places 0 to 7 and the time 9 to 14, so the channel
    // letter stands at 16.
    layout.rearPos = 16;
    layout.rearLen = 1;
    return layout;
}

void Touch(const QString& path) {
    // Opening a file for writing does not create its folders, so they are made first. The ASSERT
    // below leaves Touch alone; the caller goes on, with the test marked as failed.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

class RecordingScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path();
        Touch(root_ + "/NORMAL/20261220_100000_F.mp4");
        Touch(root_ + "/NORMAL/20261220_100000_R.mp4");  // rear channel: left out
        Touch(root_ + "/NORMAL/deep/er/20261219_090000_F.mp4");
        Touch(root_ + "/EVENT/20261220_100500_F.mp4");
        Touch(root_ + "/PARK/20261221_200000_F.mp4");
        Touch(root_ + "/NORMAL/20261220_110000_F.mp4.bak");  // extension text in the middle
        Touch(root_ + "/NORMAL/20261220_120000_F.MP4");      // the extension in any case
        Touch(root_ + "/NORMAL/notes.txt");
    }

    QTemporaryDir dir_;
    QString root_;
};

TEST_F(RecordingScanTest, FindsEveryLevelSortedByNameWithoutRearFiles) {
    CSortStringArray found = ScanForRecordings(root_, ".mp4", DemoLayout());
    found.Sort();
    const QStringList expected = {
        root_ + "/NORMAL/deep/er/20261219_090000_F.mp4",
        root_ + "/NORMAL/20261220_100000_F.mp4",
        root_ + "/EVENT/20261220_100500_F.mp4",
        root_ + "/NORMAL/20261220_110000_F.mp4.bak",
        root_ + "/NORMAL/20261220_120000_F.MP4",
        root_ + "/PARK/20261221_200000_F.mp4",
    };
    EXPECT_EQ(found, expected);
}

TEST_F(RecordingScanTest, EventsOnlyHidesNormalRecordingsButKeepsThem) {
    RecordingNameLayout layout = DemoLayout();
    CSortStringArray found = ScanForRecordings(root_, ".mp4", layout);
    const QVector<RecordingRow> all = ListFoundRecordings(found, false, layout);
    const QVector<RecordingRow> events = ListFoundRecordings(found, true, layout);
    ASSERT_EQ(all.size(), 6);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(found.size(), 6);
    EXPECT_EQ(events[0].kindLetter, "E");
    EXPECT_EQ(events[0].upperName, "20261220_100500_F.MP4");
    EXPECT_EQ(found.at(events[0].index), root_ + "/EVENT/20261220_100500_F.mp4");
    EXPECT_EQ(events[1].kindLetter, "P");
    EXPECT_FALSE(all[0].displayDate.isEmpty());
}

TEST_F(RecordingScanTest, SymbolicLinkLoopAndUnreadableFolderDoNotStopTheWalk) {
    ASSERT_TRUE(QFile::link(root_, root_ + "/NORMAL/loop"));
    QDir().mkpath(root_ + "/locked");
    QFile::setPermissions(root_ + "/locked", QFileDevice::Permissions());
    const CSortStringArray found = ScanForRecordings(root_, ".mp4", DemoLayout());
    EXPECT_EQ(found.size(), 6);
    QFile::setPermissions(root_ + "/locked",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// What a folder may hold under a recording's name besides files: a pipe (whose reading would
// wait for ever), a link to a device, a link to nothing and a link to itself. Only a link to a
// file is one.
TEST_F(RecordingScanTest, PipesDevicesAndLinksToNothingAreNoRecordings) {
    const QString normal = root_ + "/NORMAL/";
    ASSERT_EQ(::mkfifo(QFile::encodeName(normal + "20261220_130000_F.mp4").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", normal + "20261220_140000_F.mp4"));
    ASSERT_TRUE(QFile::link(normal + "gone", normal + "20261220_150000_F.mp4"));
    ASSERT_EQ(::symlink("20261220_160000_F.mp4",
                        QFile::encodeName(normal + "20261220_160000_F.mp4").constData()),
              0);
    ASSERT_TRUE(QFile::link(normal + "20261220_100000_F.mp4", normal + "20261220_170000_F.mp4"));
    const CSortStringArray found = ScanForRecordings(root_, ".mp4", DemoLayout());
    EXPECT_EQ(found.size(), 7);
    for (const char* gone : {"20261220_130000_F.mp4", "20261220_140000_F.mp4",
                             "20261220_150000_F.mp4", "20261220_160000_F.mp4"}) {
        EXPECT_FALSE(found.contains(normal + gone)) << gone;
    }
    EXPECT_TRUE(found.contains(normal + "20261220_170000_F.mp4"));
}

// The channel marker as the camera writes it, the extension in any letter case, and one
// recording however many letter cases of its name a copied card holds.
TEST(RecordingScanNamesTest, MarkersAsTheCameraWritesThemAndOneRecordingPerName) {
    QTemporaryDir dir;
    const QString normal = dir.path() + "/NORMAL/";
    for (const char* name :
         {"20261220_100000_F.mp4", "20261220_100000_F.MP4", "20261220_100000_f.mp4",
          "20261220_110000_F.Mp4", "20261220_120000_f.mp4", "20261220_120000_r.mp4"}) {
        Touch(normal + name);
    }
    // The same recording under a folder of another letter case.
    Touch(dir.path() + "/normal/20261220_100000_F.mp4");
    struct Case {
        const char* frontMarker;
        QStringList expected;
    } cases[] = {
        // Without the front marker every name that is no rear file's is a front file.
        {"", {"20261220_100000_F.mp4", "20261220_110000_F.Mp4", "20261220_120000_f.mp4"}},
        {"F", {"20261220_100000_F.mp4", "20261220_110000_F.Mp4"}},
    };
    for (const Case& c : cases) {
        RecordingNameLayout layout = DemoLayout();
        layout.frontMarker = c.frontMarker;
        CSortStringArray found = ScanForRecordings(dir.path(), ".mp4", layout);
        found.Sort();
        QStringList names;
        for (const QString& path : found) {
            names << QFileInfo(path).fileName();
        }
        EXPECT_EQ(names, c.expected) << c.frontMarker;
    }
}

// A name that is no UTF-8 is found, shown with replacement characters and opened by its bytes.
TEST(RecordingScanNamesTest, NamesThatAreNoUtf8AreFoundAndKeepTheirBytes) {
    QTemporaryDir dir;
    const std::string name = "20261220_100000_\xff\xfe\xc3(_F.mp4";
    const std::string bytes = QFile::encodeName(dir.path()).toStdString() + "/" + name;
    const int fd = ::open(bytes.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    RecordingNameLayout layout = DemoLayout();
    CSortStringArray found = ScanForRecordings(dir.path(), ".mp4", layout);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(PathBytes(found.at(0)), bytes);
    EXPECT_EQ(ShownPath(QFileInfo(found.at(0)).fileName()),
              QString::fromUtf8("20261220_100000_\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd(_F.mp4"));
    const RecordingRow row = MakeRecordingRow(found.at(0), 0, layout);
    EXPECT_EQ(row.upperName,
              QString::fromUtf8("20261220_100000_\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd(_F.MP4"));
    EXPECT_FALSE(row.displayDate.isEmpty());
    // Valid UTF-8 of every length comes back as it went, and so does every stray byte.
    for (const std::string& text : {std::string("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x97"),
                                    std::string("\xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80 \x80")}) {
        EXPECT_EQ(PathBytes(PathFromBytes(text)), text);
    }
    struct stat info {};
    EXPECT_EQ(::stat(PathBytes(found.at(0)).c_str(), &info), 0);
    RecordingFiles files = FilesOfRecording(layout, found.at(0));
    EXPECT_TRUE(DeleteRecordingFiles(files));
    EXPECT_NE(::stat(bytes.c_str(), &info), 0) << "deleted by its own bytes";
}

TEST(RecordingScanEmptyTest, NoExtensionTextFindsNothing) {
    QTemporaryDir dir;
    Touch(dir.path() + "/a.mp4");
    // An empty text is contained in any name, so a plain substring match would return a.mp4 here.
    EXPECT_TRUE(ScanForRecordings(dir.path(), "", DemoLayout()).isEmpty());
}

}  // namespace
