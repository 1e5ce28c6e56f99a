/*
 * Builds a small card of empty files in a temporary folder, then checks which paths
 * ScanForRecordings returns and how ListFoundRecordings turns them into rows. The fixture makes a
 * fresh tree for each of its tests, so one test's links, pipes or locked folder do not reach the
 * next. The count of five recurs: of the eight files made, the rear one, the upper-case .MP4 and
 * notes.txt drop out.
 */
#include "recordings/recording_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
        Touch(root_ + "/NORMAL/20261220_120000_F.MP4");      // other letter case: not found
        Touch(root_ + "/NORMAL/notes.txt");
    }

    QTemporaryDir dir_;
    QString root_;
};

TEST_F(RecordingScanTest, FindsEveryLevelSortedByNameWithoutRearFiles) {
    CSortStringArray found = ScanForRecordings(root_, ".mp4", DemoLayout());
    found.Sort();
    // The order follows the file name, not the path: the file in deep/er comes first by its
    // earlier date, and the EVENT file stands between two NORMAL ones.
    const QStringList expected = {
        root_ + "/NORMAL/deep/er/20261219_090000_F.mp4",
        root_ + "/NORMAL/20261220_100000_F.mp4",
        root_ + "/EVENT/20261220_100500_F.mp4",
        root_ + "/NORMAL/20261220_110000_F.mp4.bak",
        root_ + "/PARK/20261221_200000_F.mp4",
    };
    EXPECT_EQ(found, expected);
}

TEST_F(RecordingScanTest, EventsOnlyHidesNormalRecordingsButKeepsThem) {
    RecordingNameLayout layout = DemoLayout();
    CSortStringArray found = ScanForRecordings(root_, ".mp4", layout);
    const QVector<RecordingRow> all = ListFoundRecordings(found, false, layout);
    const QVector<RecordingRow> events = ListFoundRecordings(found, true, layout);
    ASSERT_EQ(all.size(), 5);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(found.size(), 5);
    EXPECT_EQ(events[0].kindLetter, "E");
    EXPECT_EQ(events[0].upperName, "20261220_100500_F.MP4");
    // The row's index points into found, not into the filtered rows, so a row still leads to its
    // full path when the filter is on.
    EXPECT_EQ(found.at(events[0].index), root_ + "/EVENT/20261220_100500_F.mp4");
    EXPECT_EQ(events[1].kindLetter, "P");
    EXPECT_FALSE(all[0].displayDate.isEmpty());
}

TEST_F(RecordingScanTest, SymbolicLinkLoopAndUnreadableFolderDoNotStopTheWalk) {
    // The link leads back to the root. Following it again and again would list the same recordings
    // under ever longer paths, so the count must stay at five.
    ASSERT_TRUE(QFile::link(root_, root_ + "/NORMAL/loop"));
    QDir().mkpath(root_ + "/locked");
    QFile::setPermissions(root_ + "/locked", QFileDevice::Permissions());
    const CSortStringArray found = ScanForRecordings(root_, ".mp4", DemoLayout());
    // EXPECT rather than ASSERT, so that the folder gets its permissions back even when the count
    // is wrong.
    EXPECT_EQ(found.size(), 5);
    QFile::setPermissions(root_ + "/locked",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// What a folder may hold under a recording's name besides files: a pipe (whose reading would
// wait for ever), a link to a device, and a link to nothing, which stays listed.
TEST_F(RecordingScanTest, PipesAndDevicesAreNoRecordings) {
    const QString normal = root_ + "/NORMAL/";
    ASSERT_EQ(::mkfifo(QFile::encodeName(normal + "20261220_130000_F.mp4").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", normal + "20261220_140000_F.mp4"));
    ASSERT_TRUE(QFile::link(normal + "gone", normal + "20261220_150000_F.mp4"));
    const CSortStringArray found = ScanForRecordings(root_, ".mp4", DemoLayout());
    // Five from the fixture and the link to nothing.
    EXPECT_EQ(found.size(), 6);
    EXPECT_FALSE(found.contains(normal + "20261220_130000_F.mp4"));
    EXPECT_FALSE(found.contains(normal + "20261220_140000_F.mp4"));
    EXPECT_TRUE(found.contains(normal + "20261220_150000_F.mp4"));
}

TEST(RecordingScanEmptyTest, NoExtensionTextFindsNothing) {
    QTemporaryDir dir;
    Touch(dir.path() + "/a.mp4");
    // An empty text is contained in any name, so a plain substring match would return a.mp4 here.
    EXPECT_TRUE(ScanForRecordings(dir.path(), "", DemoLayout()).isEmpty());
}

}  // namespace
