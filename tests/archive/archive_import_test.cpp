/*
 * Exercises the archive code against real folders and a real SQLite index: importing a card,
 * rebuilding and verifying the index, grouping trips and pruning to a quota. A test writes small
 * text files to a card folder, runs Import, then checks the returned report against two
 * independent views: Tree, which reads the files on disk, and Indexed, which reads the database
 * through a new connection. Classify, Inspect and TextTelemetry supply the facts that would
 * otherwise need real video files. Several tests change the card, the archive or the index between
 * two runs, so the order of their steps matters.
 */
#include "archive/archive_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_file_copier.h"
#include "archive/archive_index.h"
#include "archive/archive_journal.h"
#include "archive/archive_prune.h"
#include "archive/archive_search.h"
#include "archive/archive_writer_lock.h"
#include "archive/sha256_stream.h"

namespace fs = std::filesystem;

namespace {

// A card folder and an archive folder in a fresh temporary folder.
class ArchiveImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tark-archive-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_card = m_root + "/card";
        // Only the path is set; the folder is left for the import to create. A test that needs
        // something in the archive before the first import creates the folder itself.
        m_archive = m_root + "/archive";
        fs::create_directories(m_card + "/RECORD/NORMAL");
        fs::create_directories(m_card + "/RECORD/EVENT");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Writes a card file; its content starts with "BAD" for a damaged recording.
    void Write(const std::string& relative, const std::string& content) {
        // The stream is a temporary, closed at the end of this statement, so an import that
        // follows reads the whole content. Truncation makes a second Write to the same name a
        // replacement, which is how tests play a camera reusing a name.
        std::ofstream(m_card + "/" + relative, std::ios::binary | std::ios::trunc) << content;
    }

    // The card's files as the tool reads them: kind from the folder, channel and day from the
    // name.
    std::vector<CardFile> CardFiles() const { return Classified(m_card); }

    // Takes the facts from the folder and the name alone, apart from the size. Callers pass the
    // relative path with a leading slash, so that an EVENT folder directly under the root matches
    // "/EVENT/" too. A name of the right length must also have digits in the date and time places,
    // because std::stoi throws on anything else.
    static std::optional<CardFile> Classify(const std::string& path, const std::string& relative) {
        CardFile file;
        file.path = path;
        file.name = relative.substr(relative.rfind('/') + 1);
        // "20260314_083000_F.mp4" has 21 characters: 8 for the date, 6 for the time, two
        // underscores, the channel letter at index 16 and ".mp4" from index 17. Checking this
        // first keeps the fixed offsets below in range and turns away files such as DEMOCARD.TXT.
        if (file.name.size() != 21 || file.name.compare(17, 4, ".mp4") != 0) {
            return std::nullopt;
        }
        file.kind = relative.find("/EVENT/") != std::string::npos ? RecordingKind::kEvent
                                                                  : RecordingKind::kNormal;
        file.channel = file.name[16] == 'R' ? RecordingChannel::kRear : RecordingChannel::kFront;
        // The first 15 characters stop before the channel letter, so a front and a rear recorded
        // together share the key "20260314_083000".
        file.recordingKey = file.name.substr(0, 15);
        file.year = std::stoi(file.name.substr(0, 4));
        file.month = std::stoi(file.name.substr(4, 2));
        file.day = std::stoi(file.name.substr(6, 2));
        // The clock digits are read as one number: 083000 gives 83000 and 083012 gives 83012.
        // Differences are real seconds only within the same minute, so trip tests that count on
        // exact offsets keep their recordings inside one minute.
        file.startSeconds = std::stoll(file.name.substr(9, 6));
        file.size = fs::file_size(path);
        return file;
    }

    // Directory iteration has no defined order, so the list is unsorted and a test must not depend
    // on which card file comes first.
    static std::vector<CardFile> Classified(const std::string& root) {
        std::vector<CardFile> files;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                const std::string path = entry.path().string();
                // The offset of root.size() + 1 drops the root and its slash; one slash is then
                // put back in front for the folder match in Classify.
                if (auto file = Classify(path, "/" + path.substr(root.size() + 1))) {
                    files.push_back(*file);
                }
            }
        }
        return files;
    }

    // Judges a recording by its first three bytes. A damaged one still reports a length and a
    // channel count, so damage is carried only by readable and problem.
    static RecordingFacts Inspect(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string start(3, '\0');
        // Content shorter than three bytes leaves the remaining characters as zero bytes, so it
        // cannot equal "BAD" and counts as readable.
        in.read(start.data(), 3);
        RecordingFacts facts;
        facts.lengthMs = 6000;
        facts.channels = 1;
        if (start == "BAD") {
            facts.readable = false;
            facts.problem = "It has no readable telemetry track.";
        }
        return facts;
    }

    // Test recordings hold their telemetry as text: "timeMs<TAB>line" a line.
    static bool TextTelemetry(const std::string& path, const TelemetryLineSink& sink) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        // Set at the first line that has a tab, before the sink is asked, so a reading that the
        // sink ends early still reports that telemetry was found. Content without a tab, such as
        // "front", yields false.
        bool any = false;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos) {
                any = true;
                // The sink ends the reading by returning false; the rest of the file is then not
                // parsed.
                if (!sink(std::stoi(line.substr(0, tab)), line.substr(tab + 1))) {
                    break;
                }
            }
        }
        return any;
    }

    // Runs one import of the card as it is at this moment, since CardFiles walks the folder again
    // on each call. Without arguments it cannot be cancelled, reports no progress and, with a
    // quota of 0, prunes nothing.
    ImportReport Import(const std::atomic<bool>* cancel = nullptr,
                        std::function<void(const ImportProgress&)> progress = {},
                        uint64_t quotaBytes = 0) {
        ImportOptions options;
        options.quotaBytes = quotaBytes;
        options.trips.telemetry = &TextTelemetry;
        // The counter gives each import in a test its own id, "import-1", then "import-2", and the
        // next line a start time one second later than the last. Assertions on importId rely on
        // this numbering.
        options.importId = "import-" + std::to_string(++m_imports);
        options.startedSeconds = 1773000000 + m_imports;
        options.inspect = &Inspect;
        options.cancel = cancel;
        options.progress = std::move(progress);
        return ImportCard(m_archive, CardFiles(), CardIdentity{"1234-ABCD", "DASHCAM"}, options);
    }

    // Opens a new read-only connection on each call, so the result is what has been committed to
    // the database and not what some writer still holds in memory.
    std::vector<ArchivedRecording> Indexed() const {
        std::string error;
        auto index = OpenSqliteArchiveIndexForReading(ArchiveIndexPath(m_archive), &error);
        // ASSERT_NE returns without a value and so cannot be used in a function that returns a
        // vector. A failed open is recorded here and the empty result then fails the caller's size
        // check.
        EXPECT_NE(index, nullptr) << error;
        return index ? index->AllRecordings() : std::vector<ArchivedRecording>{};
    }

    // Every file below a folder with its content, to compare whole trees.
    static std::map<std::string, std::string> Tree(const std::string& root,
                                                   bool withArchiveFiles = false) {
        std::map<std::string, std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string relative = entry.path().string().substr(root.size() + 1);
            // The prefix test on "index.sqlite" also drops SQLite's "-wal" and "-shm" companions.
            // These bookkeeping files differ between runs that leave the recordings alone, so
            // including them would make before-and-after comparisons fail. Paths are compared from
            // the root, so a recording in a day folder is not caught by it.
            if (!entry.is_regular_file() ||
                (!withArchiveFiles && (relative.rfind("index.sqlite", 0) == 0 ||
                                       relative == "imports.log" || relative == ".lock"))) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return tree;
    }

    std::string m_root;
    std::string m_card;
    std::string m_archive;
    // Starts at 0 for each test, because googletest builds a new fixture object per test; the
    // first import is therefore "import-1" everywhere.
    int m_imports = 0;
};

// Three imports of one card follow each other: the first copies, the second finds nothing to do,
// and the third meets changed content under a known name. The later counts depend on what the
// earlier runs left behind.
TEST_F(ArchiveImportTest, CopiesEachRecordingOnceWithItsHashAndNeverTouchesTheCard) {
    Write("RECORD/NORMAL/20260314_083000_F.mp4", std::string(3000000, 'f'));
    Write("RECORD/NORMAL/20260314_083000_R.mp4", "rear one");
    Write("RECORD/NORMAL/20260314_083100_R.mp4", "a rear without its front");
    Write("RECORD/NORMAL/20260314_083200_F.mp4", "BAD: cut short by a crash");
    Write("RECORD/EVENT/20260314_083030_F.mp4", "the event");
    // Classify rejects this name, so it must appear neither in the counts nor in the archive. It
    // is still part of the card snapshot taken next.
    Write("DEMOCARD.TXT", "not a recording");
    const auto card = Tree(m_card);

    std::vector<ImportProgress> seen;
    const ImportReport first =
        Import(nullptr, [&](const ImportProgress& progress) { seen.push_back(progress); });
    ASSERT_EQ(first.outcome, ImportOutcome::kDone) << first.sentence;
    // The damaged recording is among the five: damage is reported and noted in the index but does
    // not keep a file from being copied.
    EXPECT_EQ(first.copied, 5u);
    ASSERT_EQ(first.damaged.size(), 1u);
    EXPECT_NE(first.damaged[0].find("20260314_083200_F.mp4"), std::string::npos);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().filesDone, 5u);
    // The last progress report has to account for the full total, damaged file included, or a
    // progress bar would stop short of its end.
    EXPECT_EQ(seen.back().bytesDone, seen.back().bytesTotal);

    const auto archived = Tree(m_archive);
    EXPECT_EQ(archived.size(), 5u);
    // Events go into an EVENT folder below the day, while normal recordings lie directly in the
    // day folder.
    EXPECT_EQ(archived.at("2026/03/14/EVENT/20260314_083030_F.mp4"), "the event");
    EXPECT_EQ(archived.at("2026/03/14/20260314_083100_R.mp4"), "a rear without its front");
    const std::vector<ArchivedRecording> index = Indexed();
    ASSERT_EQ(index.size(), 5u);
    for (const ArchivedRecording& entry : index) {
        SCOPED_TRACE(entry.relativePath);
        std::string error;
        // The stored hash is compared with one computed from the archived file, which checks both
        // the index entry and the bytes that reached the disk.
        EXPECT_EQ(entry.sha256, FileSha256Hex(m_archive + "/" + entry.relativePath, &error));
        EXPECT_EQ(entry.card.serial, "1234-ABCD");
        EXPECT_EQ(entry.importId, "import-1");
        EXPECT_EQ(entry.damage.empty(), entry.name != "20260314_083200_F.mp4");
    }

    // The same card again: nothing to copy.
    const ImportReport second = Import();
    ASSERT_EQ(second.outcome, ImportOutcome::kDone) << second.sentence;
    EXPECT_EQ(second.copied, 0u);
    EXPECT_EQ(second.alreadyArchived, 5u);

    // The camera wrote a new recording under an old name: both are kept.
    Write("RECORD/NORMAL/20260314_083000_F.mp4", std::string(3000000, 'g'));
    const ImportReport third = Import();
    ASSERT_EQ(third.outcome, ImportOutcome::kDone) << third.sentence;
    // The new content has the same name and the same 3000000 bytes as the archived recording, so a
    // comparison by name and size alone would have found nothing to copy.
    EXPECT_EQ(third.copied, 1u);
    const auto after = Tree(m_archive);
    EXPECT_EQ(after.at("2026/03/14/20260314_083000_F.mp4"), std::string(3000000, 'f'));
    // The first copy keeps its path and the newcomer goes into a folder named "2" below the day,
    // so neither overwrites the other.
    EXPECT_EQ(after.at("2026/03/14/2/20260314_083000_F.mp4"), std::string(3000000, 'g'));
    EXPECT_EQ(Indexed().size(), 6u);

    // The test itself replaced one card file above. Putting the old content back into this map,
    // not onto the card, makes the comparison with the first snapshot show only changes made by
    // the import.
    auto cardNow = Tree(m_card);
    cardNow["RECORD/NORMAL/20260314_083000_F.mp4"] = std::string(3000000, 'f');
    EXPECT_EQ(cardNow, card) << "the import changed the card";
}

TEST_F(ArchiveImportTest, CarriesOnWhereAnInterruptedImportStopped) {
    Write("RECORD/NORMAL/20260314_083000_F.mp4", "front");
    Write("RECORD/NORMAL/20260314_083100_F.mp4", "next");
    // Left by a run killed after a rename and before the index heard of it, and by one killed
    // while it wrote.
    fs::create_directories(m_archive + "/2026/03/14");
    // The content equals the card's file, so the import can take it over as it stands: it counts
    // as adopted and not as copied.
    std::ofstream(m_archive + "/2026/03/14/20260314_083000_F.mp4") << "front";
    // The partial file gets its name from TemporaryNameFor, so the test keeps matching the
    // importer if the naming scheme changes.
    std::ofstream(m_archive + "/2026/03/14/" + TemporaryNameFor("20260314_083100_F.mp4")) << "ne";
    const ImportReport report = Import();
    ASSERT_EQ(report.outcome, ImportOutcome::kDone) << report.sentence;
    EXPECT_EQ(report.adopted, 1u);
    EXPECT_EQ(report.copied, 1u);
    // Comparing the whole tree also shows that the partial file has gone, since a leftover
    // temporary name would be a third entry.
    EXPECT_EQ(Tree(m_archive),
              (std::map<std::string, std::string>{{"2026/03/14/20260314_083000_F.mp4", "front"},
                                                  {"2026/03/14/20260314_083100_F.mp4", "next"}}));
    // The adopted file needs an index entry as much as the copied one; without it the two views
    // would disagree.
    EXPECT_EQ(Indexed().size(), 2u);
}

// The index entry stays while the file goes, so the second import has to look at the disk and not
// trust the index alone.
TEST_F(ArchiveImportTest, AnArchivedFileThatWentFromTheDiskIsCopiedBack) {
    Write("RECORD/NORMAL/20260314_083000_F.mp4", "front");
    ASSERT_EQ(Import().outcome, ImportOutcome::kDone);
    fs::remove(m_archive + "/2026/03/14/20260314_083000_F.mp4");
    const ImportReport report = Import();
    ASSERT_EQ(report.outcome, ImportOutcome::kDone) << report.sentence;
    EXPECT_EQ(report.restored, 1u);
    EXPECT_EQ(Tree(m_archive),
              (std::map<std::string, std::string>{{"2026/03/14/20260314_083000_F.mp4", "front"}}));
    // One entry and not two: the restored copy takes the place of the old entry, which now names
    // the import that brought the file back.
    ASSERT_EQ(Indexed().size(), 1u);
    EXPECT_EQ(Indexed()[0].importId, "import-2");
}

TEST_F(ArchiveImportTest, AStrangerUnderTheFinalNameIsLeftAndTheCopyGoesBeside) {
    Write("RECORD/NORMAL/20260314_083000_F.mp4", "front");
    fs::create_directories(m_archive + "/2026/03/14");
    // "other" and "front" are both five bytes long, so only the content can show that this file is
    // not the card's recording.
    std::ofstream(m_archive + "/2026/03/14/20260314_083000_F.mp4") << "other";
    const ImportReport report = Import();
    ASSERT_EQ(report.outcome, ImportOutcome::kDone) << report.sentence;
    EXPECT_EQ(report.adopted, 0u);
    const auto tree = Tree(m_archive);
    // The unknown file is left unaltered under its name. The card's recording takes the "2"
    // folder, the same way out as for a reused camera name.
    EXPECT_EQ(tree.at("2026/03/14/20260314_083000_F.mp4"), "other");
    EXPECT_EQ(tree.at("2026/03/14/2/20260314_083000_F.mp4"), "front");
}

// Cancels in the middle of the second file, then checks that the first one is complete and indexed
// and that nothing of the second remains.
TEST_F(ArchiveImportTest, CancelLeavesOnlyWholeIndexedFiles) {
    Write("RECORD/NORMAL/20260314_083000_F.mp4", std::string(3 << 20, 'a'));
    Write("RECORD/NORMAL/20260314_083100_F.mp4", std::string(3 << 20, 'b'));
    std::atomic<bool> cancel{false};
    const ImportReport report = Import(&cancel, [&](const ImportProgress& progress) {
        // Each file has 3145728 bytes and the limit is 4194304. With one file done, passing the
        // limit means that more than 1 MiB of the second has been copied while it is still
        // unfinished. Both files have the same size, so it does not matter which comes first.
        if (progress.filesDone == 1 && progress.bytesDone > (4u << 20)) {
            cancel = true;
        }
    });
    EXPECT_EQ(report.outcome, ImportOutcome::kCancelled);
    EXPECT_EQ(report.copied, 1u);
    // An unfinished copy would show up here under its temporary name, because Tree does not filter
    // such names out.
    EXPECT_EQ(Tree(m_archive).size(), 1u);
    EXPECT_EQ(Indexed().size(), 1u);
}

TEST_F(ArchiveImportTest, ASecondWriterIsRefusedWithASentence) {
    Write("RECORD/NORMAL/20260314_083000_F.mp4", "front");
    fs::create_directories(m_archive);
    // Has to stay alive until the end of the test, since the import must find the archive taken.
    ArchiveWriterLock other;
    std::string error;
    ASSERT_TRUE(other.Acquire(m_archive, &error)) << error;
    const ImportReport report = Import();
    EXPECT_EQ(report.outcome, ImportOutcome::kRefused);
    // The sentence must name the archive folder, so that a reader can tell which archive is in
    // use.
    EXPECT_NE(report.sentence.find(m_archive), std::string::npos) << report.sentence;
    EXPECT_TRUE(Tree(m_archive).empty());
}

// Deletes the index and rebuilds it, expecting the same answers as the imports gave, then alters
// the archive and expects verification to name both changes. The second import puts a recording
// into the "2" folder, so the rebuild has to cope with two files of one name.
TEST_F(ArchiveImportTest, ReindexGivesTheImportsAnswersAndVerifyNamesWhatChanged) {
    Write("RECORD/NORMAL/20260314_083000_F.mp4", "front");
    Write("RECORD/NORMAL/20260314_083000_R.mp4", "rear");
    Write("RECORD/EVENT/20260314_083030_F.mp4", "BAD event");
    ASSERT_EQ(Import().outcome, ImportOutcome::kDone);
    Write("RECORD/NORMAL/20260314_083000_F.mp4", "front again");
    ASSERT_EQ(Import().outcome, ImportOutcome::kDone);
    const std::vector<ArchivedRecording> imported = Indexed();
    ASSERT_EQ(imported.size(), 4u);

    // Adds the leading slash that Classify expects, as Classified does for card files.
    const auto classify = [&](const std::string& path, const std::string& relative) {
        return Classify(path, "/" + relative);
    };
    fs::remove(ArchiveIndexPath(m_archive));
    // The companion files go with the database, so nothing of the old index can reach the rebuilt
    // one. fs::remove merely returns false when a file does not exist, so it does not matter
    // whether SQLite has already cleaned them up.
    fs::remove(ArchiveIndexPath(m_archive) + "-wal");
    fs::remove(ArchiveIndexPath(m_archive) + "-shm");
    size_t count = 0;
    std::string error;
    ArchiveTripSettings trips;
    trips.telemetry = &TextTelemetry;
    ASSERT_TRUE(ReindexArchive(m_archive, classify, &Inspect, trips, &count, &error)) << error;
    EXPECT_EQ(count, 4u);
    const std::vector<ArchivedRecording> rebuilt = Indexed();
    ASSERT_EQ(rebuilt.size(), imported.size());
    // Compares entry by entry, which also requires AllRecordings to return both indexes in the
    // same order.
    for (size_t i = 0; i < rebuilt.size(); ++i) {
        SCOPED_TRACE(imported[i].relativePath);
        EXPECT_EQ(rebuilt[i].relativePath, imported[i].relativePath);
        EXPECT_EQ(rebuilt[i].sha256, imported[i].sha256);
        EXPECT_EQ(rebuilt[i].kind, imported[i].kind);
        EXPECT_EQ(rebuilt[i].channel, imported[i].channel);
        EXPECT_EQ(rebuilt[i].startSeconds, imported[i].startSeconds);
        EXPECT_EQ(rebuilt[i].damage, imported[i].damage);
        // Neither Classify nor Inspect supplies the import id or the card label, so the rebuild
        // must recover them from something other than the recordings.
        EXPECT_EQ(rebuilt[i].importId, imported[i].importId);
        EXPECT_EQ(rebuilt[i].card.label, imported[i].card.label);
    }

    // "reaR" is as long as "rear", so a size check would pass and only the hash gives the change
    // away.
    std::ofstream(m_archive + "/2026/03/14/20260314_083000_R.mp4") << "reaR";
    fs::remove(m_archive + "/2026/03/14/EVENT/20260314_083030_F.mp4");
    std::vector<VerifyProblem> problems;
    size_t checked = 0;
    // Finding problems is not a failure of the call: it returns true and hands the findings back
    // in the list.
    ASSERT_TRUE(VerifyArchive(m_archive, &problems, &checked, &error)) << error;
    // The missing file counts as checked too, so the number follows the index entries and not the
    // files found on disk.
    EXPECT_EQ(checked, 4u);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].relativePath, "2026/03/14/20260314_083000_R.mp4");
    EXPECT_NE(problems[0].sentence.find("damaged"), std::string::npos);
    EXPECT_EQ(problems[1].relativePath, "2026/03/14/EVENT/20260314_083030_F.mp4");
    EXPECT_NE(problems[1].sentence.find("missing"), std::string::npos);
}

TEST_F(ArchiveImportTest, TripsFollowTheRecordingsAndOnlyChangedTripsAreComputedAgain) {
    // Inspect gives each recording 6000 ms, so the one at 08:30:06 starts exactly where the one at
    // 08:30:00 ends and both join one trip. The one at 18:40:00 begins hours later and forms a
    // second trip.
    Write("RECORD/NORMAL/20260314_083000_F.mp4", "0\t[X:+0.00 Y:-0.50 Z:+0.00]\n");
    Write("RECORD/NORMAL/20260314_083006_F.mp4", "0\t[X:+0.00 Y:-0.50 Z:+0.00]\n");
    Write("RECORD/NORMAL/20260314_083006_R.mp4", "0\t[X:+0.00 Y:-0.50 Z:+0.00]\n");
    Write("RECORD/NORMAL/20260314_184000_F.mp4", "0\t[X:+0.00 Y:-0.50 Z:+0.00]\n");
    ASSERT_EQ(Import().outcome, ImportOutcome::kDone);
    std::string error;
    auto index = OpenSqliteArchiveIndexForReading(ArchiveIndexPath(m_archive), &error);
    ASSERT_NE(index, nullptr) << error;
    // The connection stays open across the next import, so the later AllTrips call also shows that
    // a reader sees what another connection has committed since.
    const std::vector<ArchivedTrip> before = index->AllTrips();
    ASSERT_EQ(before.size(), 2u);
    // The rear at 08:30:06 is not listed: only the fronts appear as a trip's recordings.
    EXPECT_EQ(before[0].recordings, (std::vector<std::string>{"2026/03/14/20260314_083000_F.mp4",
                                                              "2026/03/14/20260314_083006_F.mp4"}));

    // The next recording of the morning drive, with a harsh braking in it.
    Write("RECORD/NORMAL/20260314_083012_F.mp4",
          "1000\t[X:-0.80 Y:-0.50 Z:+0.00]\n1100\t[X:-0.90 Y:-0.50 Z:+0.00]\n"
          "1200\t[X:-0.70 Y:-0.50 Z:+0.00]\n2000\t[X:+0.00 Y:-0.50 Z:+0.00]\n");
    ASSERT_EQ(Import().outcome, ImportOutcome::kDone);
    const std::vector<ArchivedTrip> after = index->AllTrips();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].recordings.size(), 3u);
    ASSERT_EQ(after[0].moments.size(), 1u);
    EXPECT_EQ(after[0].moments[0].kind, "harsh_braking");
    EXPECT_EQ(after[0].moments[0].recording, "2026/03/14/20260314_083012_F.mp4");
    // X is lowest at 1100 ms with -0.90, between -0.80 and -0.70, so the three samples form one
    // moment placed at its peak.
    EXPECT_EQ(after[0].moments[0].offsetMs, 1100);
    // The recording starts 12 seconds after the trip does, so the offset in the trip is 12000 +
    // 1100 = 13100 ms.
    EXPECT_EQ(after[0].moments[0].tripOffsetMs, 13100);
    EXPECT_DOUBLE_EQ(after[0].moments[0].peakG, -0.9);
    // A changed trip gets a new id, while the untouched evening trip keeps its own. That
    // difference is how the test tells a recomputed trip from one left alone.
    EXPECT_NE(after[0].id, before[0].id);
    // The evening trip did not change and was left as it was.
    EXPECT_EQ(after[1].id, before[1].id);
    EXPECT_EQ(after[1].recordings, before[1].recordings);
}

TEST_F(ArchiveImportTest, AnIndexFromANewerVersionIsRefused) {
    fs::create_directories(m_archive);
    std::string error;
    {
        // The inner scope closes this connection before the sqlite3 program changes the same file.
        auto index = OpenSqliteArchiveIndex(ArchiveIndexPath(m_archive), &error);
        ASSERT_NE(index, nullptr) << error;
        EXPECT_EQ(index->SchemaVersion(), kArchiveIndexSchemaVersion);
    }
    // The schema version is kept in SQLite's user_version. A missing sqlite3 program makes the
    // shell return a non-zero status, which stops the test here with a clear message instead of
    // failing later on the wrong check.
    ASSERT_EQ(std::system(("sqlite3 '" + ArchiveIndexPath(m_archive) +
                           "' 'PRAGMA user_version=99;' >/dev/null 2>&1")
                              .c_str()),
              0)
        << "the sqlite3 program is needed here";
    EXPECT_EQ(OpenSqliteArchiveIndex(ArchiveIndexPath(m_archive), &error), nullptr);
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// Flattens the plan in its own order, as one planned recording can hold several files, such as a
// front and its rear. Callers compare the exact sequence, so the order of deletion is tested as
// well.
std::vector<std::string> PathsOf(const RetentionPlan& plan) {
    std::vector<std::string> paths;
    for (const RetentionRecording& recording : plan.deleted) {
        paths.insert(paths.end(), recording.paths.begin(), recording.paths.end());
    }
    return paths;
}

// Five files of 1000, 500, 1000, 1000 and 1000 bytes make 4500 in total. The test marks one as
// kept, looks at the plan, prunes for real, and rebuilds the index at the end; each stage builds
// on the state left by the one before.
TEST_F(ArchiveImportTest, PruneDeletesEntriesThenFilesAndKeepMarksOutliveAReindex) {
    Write("RECORD/NORMAL/20260314_083000_F.mp4", std::string(1000, 'a'));
    Write("RECORD/NORMAL/20260314_083000_R.mp4", std::string(500, 'b'));
    Write("RECORD/NORMAL/20260314_090000_F.mp4", std::string(1000, 'c'));
    Write("RECORD/NORMAL/20260314_100000_F.mp4", std::string(1000, 'd'));
    Write("RECORD/EVENT/20260314_120000_F.mp4", std::string(1000, 'e'));
    ASSERT_EQ(Import().outcome, ImportOutcome::kDone);
    const std::string day = "2026/03/14/";
    ArchiveTripSettings trips;
    trips.telemetry = &TextTelemetry;
    std::string error;

    // Kept by its absolute path; a rear's mark takes its front along, and comes off again.
    std::vector<std::string> marked;
    ASSERT_TRUE(
        MarkKept(m_archive, m_archive + "/" + day + "20260314_090000_F.mp4", true, &marked, &error))
        << error;
    EXPECT_EQ(marked, std::vector<std::string>{day + "20260314_090000_F.mp4"});
    ASSERT_TRUE(MarkKept(m_archive, day + "20260314_083000_R.mp4", true, &marked, &error));
    // The mark covers the whole recording, so naming the rear returns both files, with the front
    // first.
    EXPECT_EQ(marked, (std::vector<std::string>{day + "20260314_083000_F.mp4",
                                                day + "20260314_083000_R.mp4"}));
    // The mark was set through the rear and is lifted through the front. Both files must be free
    // again, or the plan below could not contain them.
    ASSERT_TRUE(MarkKept(m_archive, day + "20260314_083000_F.mp4", false, &marked, &error));
    // The first path lies on the card and not in the archive. The second is inside the archive but
    // names no file there, because that recording is an event and lies in the EVENT folder.
    for (const std::string& outside :
         {m_card + "/RECORD/NORMAL/20260314_100000_F.mp4", day + "20260314_120000_F.mp4"}) {
        EXPECT_FALSE(MarkKept(m_archive, outside, true, &marked, &error)) << outside;
        EXPECT_EQ(error.back(), '.');
    }

    // What would go, and nothing gone yet.
    const auto before = Tree(m_archive);
    RetentionPlan plan;
    // With the dry-run argument true, the plan is filled and the files stay. From 4500 bytes the
    // oldest pair frees 1500, the marked 09:00 recording is passed over, and the 10:00 one frees
    // 1000 more, which leaves exactly 2000.
    ASSERT_TRUE(PruneArchive(m_archive, 2000, trips, true, &plan, &error)) << error;
    const std::vector<std::string> expected = {day + "20260314_083000_F.mp4",
                                               day + "20260314_083000_R.mp4",
                                               day + "20260314_100000_F.mp4"};
    EXPECT_EQ(PathsOf(plan), expected);
    EXPECT_EQ(plan.freedBytes, 2500u);
    // Landing exactly on the quota is enough; no further recording has to go.
    EXPECT_EQ(plan.overQuotaBytes, 0u);
    EXPECT_EQ(Tree(m_archive), before);

    // A second writer holds the archive: refused, nothing gone.
    {
        // The lock must be gone before the real prune that follows, hence the inner scope.
        ArchiveWriterLock other;
        ASSERT_TRUE(other.Acquire(m_archive, &error));
        EXPECT_FALSE(PruneArchive(m_archive, 2000, trips, false, &plan, &error));
        EXPECT_EQ(Tree(m_archive), before);
    }
    ASSERT_TRUE(PruneArchive(m_archive, 2000, trips, false, &plan, &error)) << error;
    EXPECT_EQ(PathsOf(plan), expected);
    const auto after = Tree(m_archive);
    // The two survivors stay for different reasons: one carries the keep mark, the other is an
    // event without any mark.
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.count(day + "20260314_090000_F.mp4"), 1u);
    EXPECT_EQ(after.count(day + "EVENT/20260314_120000_F.mp4"), 1u);
    std::vector<std::string> indexed;
    for (const ArchivedRecording& entry : Indexed()) {
        indexed.push_back(entry.relativePath);
        EXPECT_EQ(entry.kept, entry.name == "20260314_090000_F.mp4") << entry.relativePath;
    }
    EXPECT_EQ(indexed, (std::vector<std::string>{day + "20260314_090000_F.mp4",
                                                 day + "EVENT/20260314_120000_F.mp4"}));
    {
        auto index = OpenSqliteArchiveIndexForReading(ArchiveIndexPath(m_archive), &error);
        ASSERT_NE(index, nullptr) << error;
        for (const ArchivedTrip& trip : index->AllTrips()) {
            EXPECT_FALSE(trip.recordings.empty()) << "a trip outlived all its recordings";
            // Checks trips against the files really left on disk, so a prune that removed
            // recordings but forgot the trips naming them would be caught here.
            for (const std::string& path : trip.recordings) {
                EXPECT_EQ(after.count(path), 1u) << "a trip names a deleted file: " << path;
            }
        }
    }
    // Nothing more may go: the quota stays out of reach, and says so.
    ASSERT_TRUE(PruneArchive(m_archive, 1, trips, false, &plan, &error)) << error;
    // The remaining 2000 bytes are protected, so a quota of 1 is missed by 1999. The call still
    // returns true, and the shortfall is told through the plan.
    EXPECT_TRUE(plan.deleted.empty());
    EXPECT_EQ(plan.overQuotaBytes, 1999u);
    EXPECT_NE(RetentionShortfallSentence(plan).find("over its quota"), std::string::npos);

    // The index rebuilt from the files takes the mark from the journal.
    fs::remove(ArchiveIndexPath(m_archive));
    // The old index held the mark as well, so it has to vanish completely for the rebuild to prove
    // that the mark comes from elsewhere.
    fs::remove(ArchiveIndexPath(m_archive) + "-wal");
    fs::remove(ArchiveIndexPath(m_archive) + "-shm");
    size_t count = 0;
    const auto classify = [&](const std::string& path, const std::string& relative) {
        return Classify(path, "/" + relative);
    };
    ASSERT_TRUE(ReindexArchive(m_archive, classify, &Inspect, trips, &count, &error)) << error;
    for (const ArchivedRecording& entry : Indexed()) {
        EXPECT_EQ(entry.kept, entry.name == "20260314_090000_F.mp4") << entry.relativePath;
    }
}

TEST_F(ArchiveImportTest, AnImportWithAQuotaPrunesAfterItsTrips) {
    Write("RECORD/NORMAL/20260314_083000_F.mp4", std::string(1000, 'a'));
    Write("RECORD/NORMAL/20260314_090000_F.mp4", std::string(1000, 'b'));
    Write("RECORD/EVENT/20260314_120000_F.mp4", std::string(1000, 'c'));
    // The three files make 3000 bytes. Removing the oldest leaves 2000, which is within 2500, so
    // one deletion is enough and nothing is reported as over quota.
    const ImportReport report = Import(nullptr, {}, 2500);
    ASSERT_EQ(report.outcome, ImportOutcome::kDone) << report.sentence;
    EXPECT_EQ(report.pruned, std::vector<std::string>{"2026/03/14/20260314_083000_F.mp4"});
    EXPECT_EQ(report.bytesPruned, 1000u);
    EXPECT_TRUE(report.overQuota.empty());
    EXPECT_EQ(Tree(m_archive).count("2026/03/14/20260314_083000_F.mp4"), 0u);
    EXPECT_EQ(Indexed().size(), 2u);
}

// Runs each case in the same way: an import with a quota deletes the oldest recording, something
// happens in between, and a second import without a quota meets a card that still has that name.
TEST_F(ArchiveImportTest, WhatTheQuotaDeletedIsNotCopiedAgainWhileTheCardStillHoldsIt) {
    const std::string pruned = "2026/03/14/20260314_083000_F.mp4";
    const auto classify = [&](const std::string& path, const std::string& relative) {
        return Classify(path, "/" + relative);
    };
    ArchiveTripSettings trips;
    trips.telemetry = &TextTelemetry;
    const struct {
        const char* what;
        std::function<void()> between;  // what happens between the two imports
        // The three numbers are what the second import reports. A pruned recording is skipped only
        // while the card holds the same content: new content of equal size is copied, and so is a
        // longer file that begins with the same bytes.
        size_t skippedPruned;
        size_t copied;
        size_t alreadyArchived;
    } cases[] = {
        {"the card as it was", [] {}, 1, 0, 2},
        {"the index rebuilt from the files",
         [&] {
             size_t count = 0;
             std::string error;
             // A failed ASSERT inside this lambda leaves only the lambda, not the test, so the
             // checks after between() still run.
             ASSERT_TRUE(ReindexArchive(m_archive, classify, &Inspect, trips, &count, &error))
                 << error;
             ASSERT_EQ(count, 2u);
         },
         1, 0, 2},
        {"the camera wrote a new recording of the same size under the name",
         [&] { Write("RECORD/NORMAL/20260314_083000_F.mp4", std::string(1000, 'z')); }, 0, 1, 2},
        {"the camera wrote a longer recording under the name",
         [&] { Write("RECORD/NORMAL/20260314_083000_F.mp4", std::string(1200, 'a')); }, 0, 1, 2},
        {"a prune killed before its delete, the file listed again by a reindex",
         [&] {
             // Puts the deleted file back where it was, so the journal calls it pruned while the
             // disk and the rebuilt index have it. Presence wins: the second import counts it as
             // already archived, which makes three and none skipped.
             fs::copy_file(m_card + "/RECORD/NORMAL/20260314_083000_F.mp4",
                           m_archive + "/" + pruned);
             size_t count = 0;
             std::string error;
             ASSERT_TRUE(ReindexArchive(m_archive, classify, &Inspect, trips, &count, &error))
                 << error;
         },
         0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without an archive, and the Write calls below also undo what the case
        // before did to the card. The import counter runs on, so ids differ from case to case.
        fs::remove_all(m_archive);
        Write("RECORD/NORMAL/20260314_083000_F.mp4", std::string(1000, 'a'));
        Write("RECORD/NORMAL/20260314_090000_F.mp4", std::string(1000, 'b'));
        Write("RECORD/EVENT/20260314_120000_F.mp4", std::string(1000, 'c'));
        const ImportReport first = Import(nullptr, {}, 2500);
        ASSERT_EQ(first.outcome, ImportOutcome::kDone) << first.sentence;
        ASSERT_EQ(first.pruned, std::vector<std::string>{pruned});
        EXPECT_EQ(first.skippedPruned, 0u);
        std::string error;
        std::ifstream journal(ArchiveJournalPath(m_archive), std::ios::binary);
        const std::string lines(std::istreambuf_iterator<char>(journal), {});
        // A pruned line holds the path in the archive, the name, the size and the hash, separated
        // by tabs. The card still has the deleted content at this point, so its hash is the
        // expected one.
        EXPECT_NE(
            lines.find("pruned\t" + pruned + "\t20260314_083000_F.mp4\t1000\t" +
                       FileSha256Hex(m_card + "/RECORD/NORMAL/20260314_083000_F.mp4", &error) +
                       "\n"),
            std::string::npos)
            << lines;

        c.between();
        const auto before = Tree(m_archive);
        // No quota this time: a copied recording would bring the total back to 3000 bytes or more,
        // and a quota of 2500 would prune again and blur the counts.
        const ImportReport second = Import();
        ASSERT_EQ(second.outcome, ImportOutcome::kDone) << second.sentence;
        EXPECT_EQ(second.skippedPruned, c.skippedPruned);
        EXPECT_EQ(second.copied, c.copied);
        EXPECT_EQ(second.alreadyArchived, c.alreadyArchived);
        if (c.copied == 0) {
            // When nothing is copied the archive must stay byte for byte as it was, which rules
            // out a copy that was made and then removed from the report.
            EXPECT_EQ(Tree(m_archive), before);
        }
        // Skipped recordings have no index entry, so the size is the sum of the other two counts:
        // 2 in the first case, 3 when a new recording is copied.
        EXPECT_EQ(Indexed().size(), c.alreadyArchived + c.copied);
    }
}

TEST_F(ArchiveImportTest, AnIndexAFirstImportLeftWithoutATableReadsAsEmpty) {
    // What a first import killed between making the file and its first commit leaves.
    fs::create_directories(m_archive);
    // Switching to WAL gives the database file a header but no tables, so the reader meets a valid
    // SQLite file without a schema.
    ASSERT_EQ(std::system(("sqlite3 '" + ArchiveIndexPath(m_archive) +
                           "' 'PRAGMA journal_mode=WAL;' >/dev/null 2>&1")
                              .c_str()),
              0)
        << "the sqlite3 program is needed here";
    std::string error;
    auto index = OpenSqliteArchiveIndexForReading(ArchiveIndexPath(m_archive), &error);
    ASSERT_NE(index, nullptr) << error;
    EXPECT_TRUE(index->AllRecordings().empty());
    std::vector<ArchiveSearchHit> hits;
    EXPECT_TRUE(SearchArchive(*index, {}, &hits, &error)) << error;
    std::vector<VerifyProblem> problems;
    // Starts at 1 so that the 0 expected below proves that VerifyArchive wrote the count.
    size_t checked = 1;
    EXPECT_TRUE(VerifyArchive(m_archive, &problems, &checked, &error)) << error;
    EXPECT_EQ(checked, 0u);
}

TEST_F(ArchiveImportTest, AnIndexOfTheFirstSchemaIsBroughtUpAndKeepsItsEntries) {
    fs::create_directories(m_archive);
    const std::string script = m_root + "/first.sql";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the shell feeds it to sqlite3. The recordings table has no column for a keep
    // mark, and user_version is 1.
    std::ofstream(script) << R"sql(
        CREATE TABLE cards(id INTEGER PRIMARY KEY, serial TEXT NOT NULL, label TEXT NOT NULL,
            UNIQUE(serial, label));
        CREATE TABLE imports(id TEXT PRIMARY KEY, card_id INTEGER NOT NULL REFERENCES cards(id),
            started INTEGER NOT NULL);
        CREATE TABLE recordings(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,
            name TEXT NOT NULL, kind TEXT NOT NULL, channel TEXT NOT NULL, start INTEGER,
            length_ms INTEGER NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL,
            channels INTEGER NOT NULL, damage TEXT NOT NULL, gps_start_ms INTEGER,
            import_id TEXT REFERENCES imports(id));
        CREATE TABLE trips(id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL,
            end_ms INTEGER NOT NULL, distance_m REAL NOT NULL, top_speed_kmh REAL NOT NULL,
            average_speed_kmh REAL NOT NULL, event_count INTEGER NOT NULL);
        CREATE TABLE trip_recordings(trip_id INTEGER NOT NULL, recording_id INTEGER NOT NULL,
            position INTEGER NOT NULL, PRIMARY KEY(trip_id, position));
        CREATE TABLE moments(id INTEGER PRIMARY KEY, trip_id INTEGER NOT NULL,
            recording_id INTEGER NOT NULL, kind TEXT NOT NULL, offset_ms INTEGER NOT NULL,
            trip_offset_ms INTEGER NOT NULL, peak_g REAL NOT NULL);
        CREATE TABLE tracks(recording_id INTEGER PRIMARY KEY, points BLOB NOT NULL);
        CREATE VIRTUAL TABLE track_boxes USING rtree(recording_id, min_lat, max_lat, min_lon,
            max_lon);
        INSERT INTO recordings(path, name, kind, channel, start, length_ms, size, sha256,
            channels, damage) VALUES('2026/03/14/a_F.mp4', 'a_F.mp4', 'normal', 'front', 1, 6000,
            10, 'ab', 1, '');
        PRAGMA user_version=1;
    )sql";
    ASSERT_EQ(std::system(("sqlite3 '" + ArchiveIndexPath(m_archive) + "' < '" + script +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0)
        << "the sqlite3 program is needed here";
    std::string error;
    // Tried before the writing open, because that one upgrades the file. A read-only connection
    // cannot bring the schema up, so an old index is refused here.
    EXPECT_EQ(OpenSqliteArchiveIndexForReading(ArchiveIndexPath(m_archive), &error), nullptr);
    auto index = OpenSqliteArchiveIndex(ArchiveIndexPath(m_archive), &error);
    ASSERT_NE(index, nullptr) << error;
    EXPECT_EQ(index->SchemaVersion(), kArchiveIndexSchemaVersion);
    ASSERT_EQ(index->AllRecordings().size(), 1u);
    // An entry from before the upgrade has to come out as not kept, as the old table could not say
    // otherwise.
    EXPECT_FALSE(index->AllRecordings()[0].kept);
    // Setting the mark shows that the upgraded file can really store it, beyond reporting the
    // current schema version. The assertion also guards the next line, which uses the result of
    // AtPath directly.
    ASSERT_TRUE(index->SetKept({"2026/03/14/a_F.mp4"}, true, &error)) << error;
    EXPECT_TRUE(index->AtPath("2026/03/14/a_F.mp4")->kept);
}

}  // namespace
