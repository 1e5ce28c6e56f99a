/*
 * Checks where a card's files go in the archive and in what order they are imported. Archived and
 * Card build the two sides from short arguments, and ListedContents answers the planner's
 * questions from a plain vector. PlaceFile gets these with a VariantMemory, and its result is not
 * written back into the list, so a later call learns of an earlier choice through the memory
 * alone.
 */
#include "archive/archive_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What an archive holds, as a list.
class ListedContents final : public ArchiveContents {
public:
    std::vector<ArchivedRecording> files;

    // Matches in whatever folder, so a recording and its variants in 2/ and 3/ come back together,
    // in list order.
    std::vector<ArchivedRecording> WithName(const std::string& name) const override {
        std::vector<ArchivedRecording> found;
        for (const ArchivedRecording& file : files) {
            if (file.name == name) {
                found.push_back(file);
            }
        }
        return found;
    }
    bool PathTaken(const std::string& relativePath) const override {
        for (const ArchivedRecording& file : files) {
            if (file.relativePath == relativePath) {
                return true;
            }
        }
        return false;
    }
};

ArchivedRecording Archived(const std::string& path, uint64_t size, const std::string& hash) {
    ArchivedRecording recording;
    recording.relativePath = path;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the
    // name.
    recording.name = path.substr(path.rfind('/') + 1);
    recording.size = size;
    recording.sha256 = hash;
    return recording;
}

CardFile Card(const std::string& time, char channel, RecordingKind kind = RecordingKind::kNormal,
              uint64_t size = 100) {
    CardFile file;
    file.name = "20260314_" + time + "_" + channel + ".mp4";
    file.path = "/card/RECORD/" + file.name;
    file.kind = kind;
    file.channel = channel == 'R' ? RecordingChannel::kRear : RecordingChannel::kFront;
    // Leaves the channel out, so the front and rear of one start share a key.
    file.recordingKey = "20260314_" + time;
    file.year = 2026;
    file.month = 3;
    file.day = 14;
    // stoll reads base ten, so 083000 becomes 83000 and 184000 stays larger; the value serves for
    // comparing, not as a count of seconds.
    file.startSeconds = std::stoll(time);  // orders like the time of day
    file.size = size;
    return file;
}

TEST(ArchivePlanTest, PlacesEachCaseOfTheCardAgainstTheArchive) {
    struct Case {
        const char* what;
        std::vector<ArchivedRecording> archived;
        CardFile file;
        const char* hash;
        bool mayBeArchived;
        bool alreadyArchived;
        const char* path;
    };
    // MayBeArchived gets no hash and goes by name and size: content bb may be archived at size 100
    // but not at 90. PlaceFile then settles it by hash: aa against aa is already there, bb takes
    // folder 2, and cc takes folder 3 once the first two paths hold other content.
    const std::vector<Case> cases = {
        {"new", {}, Card("083000", 'F'), "aa", false, false, "2026/03/14/20260314_083000_F.mp4"},
        {"already there, same name, size and hash",
         {Archived("2026/03/14/20260314_083000_F.mp4", 100, "aa")},
         Card("083000", 'F'),
         "aa",
         true,
         true,
         "2026/03/14/20260314_083000_F.mp4"},
        {"overwritten under an old name, same size",
         {Archived("2026/03/14/20260314_083000_F.mp4", 100, "aa")},
         Card("083000", 'F'),
         "bb",
         true,
         false,
         "2026/03/14/2/20260314_083000_F.mp4"},
        {"overwritten under an old name, other size",
         {Archived("2026/03/14/20260314_083000_F.mp4", 100, "aa")},
         Card("083000", 'F', RecordingKind::kNormal, 90),
         "bb",
         false,
         false,
         "2026/03/14/2/20260314_083000_F.mp4"},
        {"overwritten twice",
         {Archived("2026/03/14/20260314_083000_F.mp4", 100, "aa"),
          Archived("2026/03/14/2/20260314_083000_F.mp4", 100, "bb")},
         Card("083000", 'F'),
         "cc",
         true,
         false,
         "2026/03/14/3/20260314_083000_F.mp4"},
        {"second overwrite found again",
         {Archived("2026/03/14/20260314_083000_F.mp4", 100, "aa"),
          Archived("2026/03/14/2/20260314_083000_F.mp4", 100, "bb")},
         Card("083000", 'F'),
         "bb",
         true,
         true,
         "2026/03/14/2/20260314_083000_F.mp4"},
        {"rear without front",
         {},
         Card("083000", 'R'),
         "aa",
         false,
         false,
         "2026/03/14/20260314_083000_R.mp4"},
        {"event",
         {},
         Card("083030", 'F', RecordingKind::kEvent),
         "aa",
         false,
         false,
         "2026/03/14/EVENT/20260314_083030_F.mp4"},
        {"parking",
         {},
         Card("231000", 'F', RecordingKind::kParking),
         "aa",
         false,
         false,
         "2026/03/14/PARKING/20260314_231000_F.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListedContents contents;
        contents.files = c.archived;
        // Fresh for each case, because most of them use the same recording key and a remembered
        // folder could steer the next one.
        VariantMemory memory;
        EXPECT_EQ(MayBeArchived(c.file, contents), c.mayBeArchived);
        const Placement placement = PlaceFile(c.file, c.hash, contents, &memory);
        EXPECT_EQ(placement.alreadyArchived, c.alreadyArchived);
        EXPECT_EQ(placement.relativePath, c.path);
    }
}

TEST(ArchivePlanTest, RearFollowsItsFrontIntoTheVariantFolder) {
    // The old recording's front is archived but its rear never was: the new rear still goes
    // where the new front went, so the pair stays together.
    ListedContents contents;
    contents.files = {Archived("2026/03/14/20260314_083000_F.mp4", 100, "aa")};
    // Shared by both calls. The rear's own path in the day folder is free, so without the choice
    // remembered from the front, which has to be placed first, nothing here would send the rear to
    // folder 2.
    VariantMemory memory;
    const Placement front = PlaceFile(Card("083000", 'F'), "bb", contents, &memory);
    const Placement rear = PlaceFile(Card("083000", 'R'), "cc", contents, &memory);
    EXPECT_EQ(front.relativePath, "2026/03/14/2/20260314_083000_F.mp4");
    EXPECT_EQ(rear.relativePath, "2026/03/14/2/20260314_083000_R.mp4");
}

TEST(ArchivePlanTest, UndatedFilesKeepTheirNameInAFolderOfTheirOwn) {
    CardFile file = Card("083000", 'F');
    // Zeros stand for a missing date. Variant 1 adds no folder of its own, variant 2 adds 2/.
    file.year = file.month = file.day = 0;
    EXPECT_EQ(ArchiveFolderOf(file, 1), "undated/");
    EXPECT_EQ(ArchiveFolderOf(file, 2), "undated/2/");
}

TEST(ArchivePlanTest, EventsFirstThenTheRestNewestFirstFrontBeforeRear) {
    std::vector<CardFile> files = {
        Card("083000", 'R'),
        Card("083000", 'F'),
        Card("083030", 'F', RecordingKind::kEvent),
        Card("184000", 'F'),
        Card("231000", 'F', RecordingKind::kParking),
        Card("090000", 'F', RecordingKind::kEvent),
        Card("120000", 'F'),
    };
    files.back().startSeconds.reset();  // no time in its name: last of its group
    std::vector<std::string> names;
    for (size_t at : ImportOrder(files)) {
        // Cuts time and channel out of the name: 20260314_083000_F.mp4 gives 083000_F.
        names.push_back(files[at].name.substr(9, 8));
    }
    // Parking and normal recordings form one group, so 231000 leads 184000 by time alone; 120000_F
    // has lost its start and falls behind even the older 083000 pair.
    EXPECT_EQ(names, (std::vector<std::string>{"090000_F", "083030_F", "231000_F", "184000_F",
                                               "083000_F", "083000_R", "120000_F"}));
}

}  // namespace
