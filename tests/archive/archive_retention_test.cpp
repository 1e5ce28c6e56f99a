/*
 * Checks which recordings a quota deletes and what the archive's journal yields when read back.
 * FileOf turns short specs into recordings with fixed sizes and lengths, so the expected bytes can
 * be worked out by hand, and PlanRetention's plan is compared by order, by bytes freed and by the
 * excess left. The journal test feeds text straight to Parse and compares the keep marks, the
 * number of imports and the files marked as pruned.
 */
#include "archive/archive_retention.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_journal.h"

namespace {

constexpr int64_t kNine = 1773478800;  // 2026-03-14 09:00:00, local wall clock
constexpr uint64_t kMB = 1000000;

struct FileSpec {
    std::string path;
    int64_t startOffsetSeconds = 0;  // from nine o'clock
    // A row that passes {} here gets the enum's zero value, not this default, so such rows need
    // kNormal to be zero.
    RecordingKind kind = RecordingKind::kNormal;
    bool rear = false;
    bool kept = false;
    bool fix = true;
    bool dated = true;
};

ArchivedRecording FileOf(const FileSpec& spec) {
    ArchivedRecording file;
    file.relativePath = spec.path;
    file.name = spec.path.substr(spec.path.rfind('/') + 1);
    file.kind = spec.kind;
    file.channel = spec.rear ? RecordingChannel::kRear : RecordingChannel::kFront;
    if (spec.dated) {
        file.startSeconds = kNine + spec.startOffsetSeconds;
    }
    // One minute, which the moment case depends on: a start at -120 ends at -60, just within a
    // minute of the moment at 0, while -121 ends 61 s before it.
    file.lengthMs = 60000;
    // The different sizes show in the totals whether a rear was counted: a front with its rear is
    // 1.5 MB.
    file.size = spec.rear ? kMB / 2 : kMB;
    file.kept = spec.kept;
    // A rear gets no track even when its spec leaves fix at true.
    file.hasTrack = spec.fix && !spec.rear;
    return file;
}

struct RetentionCase {
    const char* what;
    std::vector<FileSpec> files;
    std::vector<ArchivedMoment> moments;
    // In bytes; 0 means no limit, so nothing is deleted and nothing counts as over.
    uint64_t quota;
    std::vector<std::vector<std::string>> deleted;  // recordings in order, their files
    uint64_t overQuota;
};

ArchivedMoment MomentIn(const std::string& path, int64_t offsetMs) {
    ArchivedMoment moment;
    moment.recording = path;
    moment.kind = "harsh_braking";
    moment.offsetMs = offsetMs;
    return moment;
}

TEST(Retention, DeletesNormalRecordingsOldestFirstAndNeverTheOnesThatMatter) {
    const FileSpec kEvent{"d/EVENT/e_F.mp4", -9000, RecordingKind::kEvent};
    const FileSpec kParking{"d/PARKING/p_F.mp4", -8000, RecordingKind::kParking};
    // The first case holds 4.5 MB against 3 MB: deleting the pair a frees 1.5 MB and meets the
    // quota exactly, so b stays. In the second, 3.5 MB less c leaves 2.5 MB of kept recordings,
    // 1.5 MB over. In the case without a fix, the undated file has a track, so it goes after the
    // trackless one, yet before the dated file with a track.
    const RetentionCase cases[] = {
        {"only normal recordings go, oldest first, front and rear together",
         {kEvent, kParking, {"d/b_F.mp4", 600}, {"d/a_F.mp4", 0}, {"d/a_R.mp4", 0, {}, true}},
         {},
         3 * kMB,
         {{"d/a_F.mp4", "d/a_R.mp4"}},
         0},
        {"a kept recording stays, whether its front or its rear carries the mark",
         {{"d/a_F.mp4", 0, {}, false, true},
          {"d/b_F.mp4", 600},
          {"d/b_R.mp4", 600, {}, true, true},
          {"d/c_F.mp4", 1200}},
         {},
         kMB,
         {{"d/c_F.mp4"}},
         kMB + kMB / 2},
        {"within a minute of a moment, before or after, in it or in another recording",
         {{"d/moment_F.mp4", 0},
          {"d/ends_a_minute_before_F.mp4", -120},
          {"d/ends_61s_before_F.mp4", -121},
          {"d/starts_a_minute_after_F.mp4", 60},
          {"d/starts_61s_after_F.mp4", 61}},
         {MomentIn("d/moment_F.mp4", 0), MomentIn("d/nowhere_F.mp4", 0)},
         kMB / 10,
         // The moment lies at 09:00:00; the other one names no file and protects nothing.
         {{"d/ends_61s_before_F.mp4"}, {"d/starts_61s_after_F.mp4"}},
         3 * kMB - kMB / 10},
        {"without a fix before those with one, however old",
         {{"d/old_fix_F.mp4", -3600},
          {"d/new_no_fix_F.mp4", 0, {}, false, false, false},
          {"d/undated_F.mp4", 0, {}, false, false, true, false}},
         {},
         kMB,
         {{"d/new_no_fix_F.mp4"}, {"d/undated_F.mp4"}},
         0},
        {"equal starts go by path",
         {{"d/2/x_F.mp4", 0}, {"d/x_F.mp4", 0}, {"d/1/x_F.mp4", 0}},
         {},
         kMB,
         {{"d/1/x_F.mp4"}, {"d/2/x_F.mp4"}},
         0},
        {"the quota already met", {{"d/a_F.mp4", 0}, {"d/b_F.mp4", 60}}, {}, 2 * kMB, {}, 0},
        {"no quota", {{"d/a_F.mp4", 0}}, {}, 0, {}, 0},
        {"the quota out of reach: what may go goes, and how far over it stays",
         {kEvent, kParking, {"d/a_F.mp4", 0}},
         {},
         kMB / 2,
         {{"d/a_F.mp4"}},
         2 * kMB - kMB / 2},
        {"a rear without its front is a recording of its own",
         {{"d/a_R.mp4", 300, {}, true}, {"d/b_F.mp4", 0}, {"d/b_R.mp4", 60, {}, true}},
         {},
         kMB,
         // Neither carries a track: they go before the front with its fix.
         {{"d/b_R.mp4"}, {"d/a_R.mp4"}},
         0},
    };
    for (const RetentionCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ArchivedRecording> files;
        for (const FileSpec& spec : c.files) {
            files.push_back(FileOf(spec));
        }
        const RetentionPlan plan = PlanRetention(files, c.moments, c.quota);
        std::vector<std::vector<std::string>> deleted;
        uint64_t freed = 0;
        for (const RetentionRecording& recording : plan.deleted) {
            deleted.push_back(recording.paths);
            freed += recording.bytes;
        }
        EXPECT_EQ(deleted, c.deleted);
        // The plan's own total has to agree with the sum over its recordings.
        EXPECT_EQ(plan.freedBytes, freed);
        EXPECT_EQ(plan.overQuotaBytes, c.overQuota);
        // The sentence is there exactly when the quota could not be met.
        EXPECT_EQ(RetentionShortfallSentence(plan).empty(), c.overQuota == 0);
    }
}

TEST(ArchiveJournalReading, KeepMarksFollowTheLastLineAndOldOrDamagedLinesPassBy) {
    using Pruned = std::set<ArchiveJournal::FileIdentity>;
    // Marks apply in order, so the last line for a path decides. A last line without its newline
    // counts as cut short: the final unkeep is ignored and a.mp4 stays kept. A line with a field
    // too many or too few is passed over, and a backslash followed by t in a path reads as a tab.
    // Pruned files are known by name, size and hash, so two contents of a.mp4 are two entries.
    const struct {
        const char* what;
        std::string text;
        std::set<std::string> kept;
        size_t imports;
        Pruned pruned;
    } cases[] = {
        {"a journal from before keep marks",
         "import\tI1\t1773000000\tSERIAL\tLABEL\nfile\tI1\ta/b.mp4\t12\tabc\n",
         {},
         1,
         {}},
        {"keep, then unkeep, then keep again",
         "keep\ta.mp4\nkeep\tb.mp4\nunkeep\ta.mp4\nkeep\tc\\tx.mp4\nunkeep\tb.mp4\nkeep\tb.mp4\n",
         {"b.mp4", "c\tx.mp4"},
         0,
         {}},
        {"a line cut short by a kill and lines of unknown kinds",
         "keep\ta.mp4\nwhatever\tx\nkeep\ttoo\tmany\nunkeep\ta.mp4",
         {"a.mp4"},
         0,
         {}},
        {"files the quota deleted, one line cut short and sizes that do not read",
         "pruned\t2026/03/14/a.mp4\ta.mp4\t1000\tab12\n"
         "pruned\t2026/03/14/2/a.mp4\ta.mp4\t1200\tcd34\n"
         "pruned\tb.mp4\tb.mp4\tbig\tef56\npruned\tc.mp4\tc.mp4\t-1\tef56\n"
         "pruned\td.mp4\td.mp4\t\tef56\npruned\te.mp4\te.mp4\t5\n"
         "pruned\tf.mp4\tf.mp4\t7\t99",
         {},
         0,
         Pruned{{"a.mp4", 1000, "ab12"}, {"a.mp4", 1200, "cd34"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ArchiveJournal::Contents contents = ArchiveJournal::Parse(c.text);
        EXPECT_EQ(contents.kept, c.kept);
        EXPECT_EQ(contents.imports.size(), c.imports);
        EXPECT_EQ(contents.pruned, c.pruned);
    }
}

}  // namespace
