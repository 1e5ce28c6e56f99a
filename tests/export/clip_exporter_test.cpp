#include "export/clip_exporter.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "demo_recording.h"
#include "export/clip_file_index.h"
#include "export/overlay_painter.h"
#include "export_media_support.h"
#include "playback/recording_source.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFps = 15;
// One frame time rounded up, the slack allowed on clip durations: 1000 / 15 is 66 in integers,
// plus 1 gives 67 ms.
constexpr int kFrameMs = 1000 / kFps + 1;

// Short recordings of the camera's form written once for all tests: two consecutive ones with
// rear files ("a" with sound, "b" without), one with its rear channel as a second track and
// no sound, and one each at the two sizes the overlay must be legible at.
class ClipExportTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(EnsureGstInitialised());
        // mkdtemp replaces the X's in place, so the template has to be a writable string and the
        // folder's real name is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "tark-export-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Write("a_F.mp4", 2000, 320, 180, 1, DemoChannel::kFront, DemoSound::kAac, 0, 0);
        Write("a_R.mp4", 2000, 320, 180, 1, DemoChannel::kRear, DemoSound::kNone, 0, 0);
        // "b" follows "a" without a gap: "a" lasts 2000 ms, so "b" starts 2000 ms into the drive
        // and at second 2.
        Write("b_F.mp4", 2000, 320, 180, 1, DemoChannel::kFront, DemoSound::kNone, 2000, 2);
        Write("b_R.mp4", 2000, 320, 180, 1, DemoChannel::kRear, DemoSound::kNone, 2000, 2);
        Write("two_tracks.mp4", 1500, 320, 180, 2, DemoChannel::kFront, DemoSound::kNone, 0, 0);
        Write("d360.mp4", 1000, 640, 360, 1, DemoChannel::kFront, DemoSound::kNone, 20000, 20);
        Write("d1080.mp4", 600, 1920, 1080, 1, DemoChannel::kFront, DemoSound::kNone, 20000, 20);
    }
    // The error_code overload does not throw, so a folder that cannot be removed does not fail the
    // suite.
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

protected:
    static std::string Path(const std::string& name) { return (dir_ / name).string(); }

    static void Write(const std::string& name, int ms, int width, int height, int tracks,
                      DemoChannel channel, DemoSound sound, int driveOffsetMs, int startSecond) {
        DemoRecordingSpec spec;
        spec.path = Path(name);
        spec.durationMs = ms;
        spec.width = width;
        spec.height = height;
        spec.fps = kFps;
        spec.videoTracks = tracks;
        spec.firstChannel = channel;
        spec.sound = sound;
        spec.driveOffsetMs = driveOffsetMs;
        spec.start.second = startSecond;
        std::string error;
        ASSERT_TRUE(WriteDemoRecording(spec, &error)) << error;
    }

    // Leaves the other options at their defaults. Replacing an existing file therefore stays off,
    // and a test that needs it or a certain encoder sets that afterwards.
    static ExportOptions Options(const std::string& out, ExportLayout layout, bool overlay = true) {
        ExportOptions options;
        options.outputPath = Path(out);
        options.layout = layout;
        options.overlay = overlay;
        return options;
    }

    // Goes round PlanClip: the in and out times are positions inside the segment's own recording,
    // so a wrong plan cannot hide a fault of the export.
    static ClipPlan Plan(std::vector<ClipSegment> segments) {
        return ClipPlan{std::move(segments)};
    }

    // What an export left in the folder: the named file and any hidden piece of one.
    static std::vector<std::string> Leftovers(const std::string& out) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            // A piece counts whichever export it came from, so an unfinished file of an earlier
            // export in this folder shows up here too.
            if (name.find(".part") != std::string::npos || name == out) {
                names.push_back(name);
            }
        }
        return names;
    }

    // The lines the clip should carry: those of each piece, moved to the clip's time.
    static std::vector<TelemetryLine> ExpectedLines(const ClipPlan& plan) {
        std::vector<TelemetryLine> lines;
        int64_t base = 0;
        for (const ClipSegment& segment : plan.segments) {
            ClipTelemetry source;
            source.Load(segment.front);
            // The base is the total length of the pieces before this one. With 1400 to 2000 of "a"
            // first, "b" gets base 600, and its line at 100 ms is expected at 700 ms in the clip.
            source.AppendRebased(segment.inMs, segment.outMs, base, &lines);
            base += segment.DurationMs();
        }
        return lines;
    }

    static void ExpectTelemetry(const std::string& clip, const ClipPlan& plan) {
        ClipTelemetry written;
        ASSERT_TRUE(written.Load(clip)) << "no telemetry track in " << clip;
        const std::vector<TelemetryLine> expected = ExpectedLines(plan);
        // Stops here when the counts differ, since the loop indexes both lists by the same i.
        ASSERT_EQ(written.Lines().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(written.Lines()[i].timeMs, expected[i].timeMs) << i;
            EXPECT_EQ(written.Lines()[i].text, expected[i].text) << i;
        }
    }

    static RecordingLayout Probe(const std::string& path) {
        RecordingLayout layout;
        EXPECT_TRUE(CRecordingSource::Probe(path, 5000, &layout)) << path;
        return layout;
    }

    // Reads the size from the caps of the first video track alone. Without such a stream, or when
    // the caps lack a field, the value keeps its default and the caller's comparison fails.
    static PictureSize VideoSize(const RecordingLayout& layout) {
        PictureSize size;
        for (const RecordingStream& stream : layout.streams) {
            if (stream.output == "Video 1" && stream.caps) {
                const GstStructure* s = gst_caps_get_structure(stream.caps.get(), 0);
                gst_structure_get_int(s, "width", &size.width);
                gst_structure_get_int(s, "height", &size.height);
            }
        }
        return size;
    }

    // Static, as the suite's set-up and tear-down run without a test object and the tests all need
    // the same folder.
    static inline fs::path dir_;
};

// The rear file has no sound, yet AAC is expected in the rear layout as well: the sound comes from
// the front file whatever picture is shown. Side by side puts two 320 wide pictures next to each
// other, hence 640.
TEST_F(ClipExportTest, EachLayoutInsideOneRecording) {
    struct Case {
        ExportLayout layout;
        PictureSize size;
    };
    const Case cases[] = {
        {ExportLayout::kFront, {320, 180}},
        {ExportLayout::kRear, {320, 180}},
        {ExportLayout::kRearInset, {320, 180}},
        {ExportLayout::kSideBySide, {640, 180}},
    };
    const ClipPlan plan = Plan({{Path("a_F.mp4"), Path("a_R.mp4"), 500, 1500}});
    for (const Case& c : cases) {
        SCOPED_TRACE(ExportLayoutName(c.layout));
        // A name per layout, because an export onto the file of the round before would be refused.
        const std::string out = std::string("out-") + ExportLayoutName(c.layout) + ".mp4";
        const ExportResult result = ExportClip(plan, Options(out, c.layout), {}, nullptr);
        ASSERT_TRUE(result.ok) << result.error;
        const RecordingLayout written = Probe(Path(out));
        EXPECT_NEAR(written.durationMs, 1000, kFrameMs);
        EXPECT_EQ(written.videoCount, 1);
        EXPECT_EQ(written.sound, RecordingSound::kAac);
        EXPECT_EQ(VideoSize(written).width, c.size.width);
        EXPECT_EQ(VideoSize(written).height, c.size.height);
        // 1000 ms at 15 frames a second make 15 pictures, so a frame too many or too few at either
        // end shows.
        EXPECT_EQ(VideoSampleTimes(Path(out)).size(), 15u);
        ExpectTelemetry(Path(out), plan);
    }
}

TEST_F(ClipExportTest, AcrossTwoRecordingsTheSoundKeepsItsPlace) {
    // "a" has sound, "b" has none: the clip has sound all through, silent in b's part.
    const ClipPlan plan = Plan({{Path("a_F.mp4"), Path("a_R.mp4"), 1400, 2000},
                                {Path("b_F.mp4"), Path("b_R.mp4"), 0, 800}});
    const ExportResult result =
        ExportClip(plan, Options("out-across.mp4", ExportLayout::kRearInset), {}, nullptr);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.sound);
    const RecordingLayout written = Probe(Path("out-across.mp4"));
    EXPECT_NEAR(written.durationMs, 1400, kFrameMs);
    EXPECT_EQ(written.sound, RecordingSound::kAac);
    // One picture per frame time, without a gap or a repeat at the boundary.
    const std::vector<int64_t> times = VideoSampleTimes(Path("out-across.mp4"));
    ASSERT_EQ(times.size(), 21u);
    const int64_t frameMs = 1000 / kFps;
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_NEAR(times[i] - times[i - 1], frameMs, 1) << i;
    }
    ExpectTelemetry(Path("out-across.mp4"), plan);
}

TEST_F(ClipExportTest, NoSoundAndARearTrackOfTheSameFile) {
    // With no rear path given, the rear picture has to come from the second video track of the
    // front file.
    const ClipPlan plan = Plan({{Path("two_tracks.mp4"), "", 200, 1200}});
    const ExportResult result =
        ExportClip(plan, Options("out-tracks.mp4", ExportLayout::kSideBySide), {}, nullptr);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.sound);
    const RecordingLayout written = Probe(Path("out-tracks.mp4"));
    EXPECT_EQ(written.sound, RecordingSound::kNone);
    EXPECT_EQ(written.videoCount, 1);
    EXPECT_EQ(VideoSize(written).width, 640);
    EXPECT_NEAR(written.durationMs, 1000, kFrameMs);
}

TEST_F(ClipExportTest, EndsAreCutAtTheFramesOfTheRange) {
    // The demo picture scrolls every frame, so each frame differs from its neighbours: the
    // clip's first and last pictures must be the source's frames at the range's ends.
    const int64_t in = 400, out = 1333;  // frame 6 at 400 ms, frame 19 the last before 1333
    const ClipPlan plan = Plan({{Path("a_F.mp4"), "", in, out}});
    // The overlay is off so that the pictures differ from the source by encoding alone.
    ASSERT_TRUE(
        ExportClip(plan, Options("out-cut.mp4", ExportLayout::kFront, false), {}, nullptr).ok);
    const std::vector<int64_t> times = VideoSampleTimes(Path("out-cut.mp4"));
    ASSERT_EQ(times.size(), 14u);
    // The source frame among a few around `frame` that looks most like `picture`.
    auto closestFrame = [&](const GreyPicture& picture, int frame) {
        int best = -1;
        // Larger than any mean difference of 8-bit grey levels, so the first candidate is always
        // taken.
        double bestDifference = 1e9;
        // An undecoded `picture` differs by 0 from each candidate. The strict comparison then
        // keeps the first one, frame - 2, and the caller's check fails instead of passing by
        // chance.
        for (int k = frame - 2; k <= frame + 2; ++k) {
            // The extra millisecond makes up for the integer division: frame 19 starts at 1266.67,
            // and seeking to 1266 would show frame 18, while 1267 is inside frame 19.
            const double d = picture.DifferenceIn(
                DecodePictureAt(Path("a_F.mp4"), k * 1000 / kFps + 1), 0, 0, 320, 180);
            if (d < bestDifference) {
                bestDifference = d;
                best = k;
            }
        }
        return best;
    };
    EXPECT_EQ(closestFrame(DecodePictureAt(Path("out-cut.mp4"), 0), 6), 6);
    // The last time was cut to whole milliseconds too, so 1 ms is added to get inside that frame.
    EXPECT_EQ(closestFrame(DecodePictureAt(Path("out-cut.mp4"), times.back() + 1), 19), 19);
}

TEST_F(ClipExportTest, OverlayShowsTheSpeedAtLegibleSizes) {
    // The range of 0 to 500 ms fits both recordings, the shorter of which lasts 600 ms.
    for (const char* name : {"d360.mp4", "d1080.mp4"}) {
        SCOPED_TRACE(name);
        const ClipPlan plan = Plan({{Path(name), "", 0, 500}});
        const std::string plain = std::string("out-plain-") + name;
        const std::string marked = std::string("out-marked-") + name;
        // The same range is exported twice, without and with the overlay, so what differs between
        // the two clips is the overlay plus encoding noise.
        ASSERT_TRUE(ExportClip(plan, Options(plain, ExportLayout::kFront, false), {}, nullptr).ok);
        const ExportResult result =
            ExportClip(plan, Options(marked, ExportLayout::kFront, true), {}, nullptr);
        ASSERT_TRUE(result.ok) << result.error;
        const GreyPicture a = DecodePictureAt(Path(plain), 300);
        const GreyPicture b = DecodePictureAt(Path(marked), 300);
        ASSERT_FALSE(a.Empty());
        ASSERT_EQ(a.width, result.size.width);
        // The painter itself tells where the digits are for this picture size, so the test holds
        // no coordinates that a change of the overlay's design would make stale.
        const COverlayPainter painter(result.size, {0, 0, result.size.width, result.size.height});
        const PictureRect digits = painter.Boxes().speedDigits;
        // The mean is over the whole digit box, on a scale of 0 to 255, so faint or tiny digits do
        // not reach 25.
        EXPECT_GT(b.DifferenceIn(a, digits.x, digits.y, digits.width, digits.height), 25.0);
        // The middle of the picture, away from every box, is the recording's own.
        EXPECT_LT(b.DifferenceIn(a, a.width / 3, a.height / 3, a.width / 3, a.height / 3), 3.0);
    }
}

TEST_F(ClipExportTest, CancelAndFailuresLeaveNothingUnderTheName) {
    const ClipPlan plan = Plan(
        {{Path("a_F.mp4"), Path("a_R.mp4"), 0, 2000}, {Path("b_F.mp4"), Path("b_R.mp4"), 0, 2000}});
    // Set from inside the progress callback, so the export is stopped at a known point with output
    // already under way.
    std::atomic<bool> cancel{false};
    int64_t lastReported = 0;
    const ExportResult cancelled = ExportClip(
        plan, Options("out-cancel.mp4", ExportLayout::kRearInset),
        [&](int64_t done, int64_t total) {
            EXPECT_EQ(total, 4000);
            // Progress may repeat a value but must not go back, also in calls that still come
            // after the cancel was set.
            EXPECT_GE(done, lastReported);
            lastReported = done;
            if (done >= 1000) {
                cancel = true;
            }
        },
        &cancel);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.cancelled);
    // Shows that the export got as far as the cancel and did not stop earlier for another reason.
    EXPECT_GE(lastReported, 1000);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(Leftovers("out-cancel.mp4").empty()) << Leftovers("out-cancel.mp4").front();

    // A file that exists stays as it was unless replacing it was asked for.
    { std::ofstream(Path("out-kept.mp4")) << "mine"; }
    ExportResult kept =
        ExportClip(plan, Options("out-kept.mp4", ExportLayout::kFront), {}, nullptr);
    EXPECT_FALSE(kept.ok);
    EXPECT_NE(kept.error.find("exists"), std::string::npos);
    // The four bytes of "mine", untouched by the refused export.
    EXPECT_EQ(fs::file_size(Path("out-kept.mp4")), 4u);
    fs::remove(Path("out-kept.mp4"));

    // Nor is a recording of the clip ever written over, even when replacing is allowed.
    ExportOptions ontoSource = Options("a_F.mp4", ExportLayout::kFront);
    // With replacing allowed, the refusal cannot come from the check for an existing file, so it
    // has to come from comparing the output with the plan's recordings.
    ontoSource.overwrite = true;
    const auto sourceSize = fs::file_size(Path("a_F.mp4"));
    EXPECT_FALSE(ExportClip(plan, ontoSource, {}, nullptr).ok);
    EXPECT_EQ(fs::file_size(Path("a_F.mp4")), sourceSize);

    const ExportResult noFolder =
        ExportClip(plan, Options("missing/out.mp4", ExportLayout::kFront), {}, nullptr);
    EXPECT_FALSE(noFolder.ok);
    EXPECT_FALSE(noFolder.error.empty());

    // "b_F" has a single video track and no rear path is given, so the rear layout has no picture
    // to show.
    const ExportResult noRear =
        ExportClip(Plan({{Path("b_F.mp4"), "", 0, 500}}),
                   Options("out-norear.mp4", ExportLayout::kRear), {}, nullptr);
    EXPECT_FALSE(noRear.ok);
    EXPECT_NE(noRear.error.find("rear"), std::string::npos);
    EXPECT_TRUE(Leftovers("out-norear.mp4").empty()) << Leftovers("out-norear.mp4").front();
}

// A clip name as long as the folder takes gets its clip; a recording cut short after the
// export has probed it, or holding no picture in the range, fails the export (by its name)
// and leaves nothing behind.
TEST_F(ClipExportTest, LongNamesAndARecordingCutShortOnTheWay) {
    const std::string longName = std::string(246, 'l') + ".mp4";  // 250 bytes
    const ExportResult named =
        ExportClip(Plan({{Path("b_F.mp4"), "", 0, 500}}),
                   Options(longName, ExportLayout::kFront, false), {}, nullptr);
    EXPECT_TRUE(named.ok) << named.error;
    EXPECT_TRUE(fs::is_regular_file(Path(longName)));
    fs::remove(Path(longName));
    EXPECT_TRUE(Leftovers(longName).empty()) << Leftovers(longName).front();

    fs::copy_file(Path("b_F.mp4"), Path("cut_F.mp4"));
    bool cut = false;
    const ExportResult broken = ExportClip(
        Plan({{Path("a_F.mp4"), "", 0, 1000}, {Path("cut_F.mp4"), "", 0, 2000}}),
        Options("out-cut-short.mp4", ExportLayout::kFront, false),
        [&](int64_t, int64_t) {
            // The first report comes while the first piece plays, before the second is built.
            if (!cut) {
                fs::resize_file(Path("cut_F.mp4"), 4096);
                cut = true;
            }
        },
        nullptr);
    EXPECT_TRUE(cut);
    EXPECT_FALSE(broken.ok);
    EXPECT_NE(broken.error.find("cut_F.mp4"), std::string::npos) << broken.error;
    EXPECT_EQ(broken.error.find(".."), std::string::npos) << broken.error;
    EXPECT_TRUE(Leftovers("out-cut-short.mp4").empty()) << Leftovers("out-cut-short.mp4").front();
    fs::remove(Path("cut_F.mp4"));

    // A range past the pictures a recording holds, as one that declares a longer length than
    // it has gets planned: no clip without a picture is reported as made.
    const ExportResult past =
        ExportClip(Plan({{Path("b_F.mp4"), "", 5000, 6000}}),
                   Options("out-past.mp4", ExportLayout::kFront), {}, nullptr);
    EXPECT_FALSE(past.ok);
    EXPECT_NE(past.error.find("no picture"), std::string::npos) << past.error;
    EXPECT_TRUE(Leftovers("out-past.mp4").empty()) << Leftovers("out-past.mp4").front();
}

TEST_F(ClipExportTest, OpenH264WhereX264IsMissing) {
    // An empty factory name means the encoder is not there; the test is then skipped, not failed.
    if (VideoEncoderFactory(ExportVideoEncoder::kOpenH264).empty()) {
        GTEST_SKIP() << "openh264enc is not installed";
    }
    ExportOptions options = Options("out-openh264.mp4", ExportLayout::kFront);
    options.encoder = ExportVideoEncoder::kOpenH264;
    const ExportResult result =
        ExportClip(Plan({{Path("a_F.mp4"), "", 0, 1000}}), options, {}, nullptr);
    ASSERT_TRUE(result.ok) << result.error;
    // Names the element that was used, so a silent switch to another encoder would be noticed.
    EXPECT_EQ(result.videoEncoder, "openh264enc");
    EXPECT_NEAR(Probe(Path("out-openh264.mp4")).durationMs, 1000, kFrameMs);
    // Decoding a picture from the middle shows that the stream is playable, which the duration
    // alone does not.
    EXPECT_FALSE(DecodePictureAt(Path("out-openh264.mp4"), 500).Empty());
}

}  // namespace

// What a killed export left beside its clip goes with the next export into that folder: its
// own scratch files only, and only those no running export can still be writing.
TEST_F(ClipExportTest, ScratchFilesOfKilledExportsAreRemoved) {
    const fs::path folder = dir_ / "leftovers";
    fs::create_directories(folder);
    auto make = [&](const std::string& name, std::chrono::minutes age) {
        { std::ofstream(folder / name) << "x"; }
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - age);
    };
    using std::chrono::minutes;
    const std::vector<std::string> stale = {".killed.mp4.0123abcd.part",
                                            ".killed.mp4.0123abcd.part.mdat",
                                            ".lone.mp4.deadbeef.part.mdat"};
    const std::vector<std::string> kept = {
        // A running export: its index is being written, though it started long ago.
        ".running.mp4.89abcdef.part", ".running.mp4.89abcdef.part.mdat",
        // Not the export's names.
        "clip.mp4.part", ".notes.part", ".x.0123ABCD.part", "old.mp4"};
    for (const std::string& name : stale) {
        make(name, minutes(90));
    }
    for (const std::string& name : kept) {
        make(name, minutes(90));
    }
    fs::last_write_time(folder / ".running.mp4.89abcdef.part.mdat",
                        fs::file_time_type::clock::now());

    ExportOptions options = Options("leftovers/new.mp4", ExportLayout::kFront, false);
    const ExportResult made =
        ExportClip(Plan({{Path("b_F.mp4"), "", 0, 300}}), options, {}, nullptr);
    ASSERT_TRUE(made.ok) << made.error;
    for (const std::string& name : stale) {
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
    for (const std::string& name : kept) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
}

// No clip replaces a recording in the card's folders, in the clip's range or not, even when
// replacing was asked for; other files there, and videos elsewhere, are replaced.
TEST_F(ClipExportTest, ARecordingOfTheCardIsNeverReplaced) {
    const fs::path card = dir_ / "card";
    fs::create_directories(card / "NORMAL");
    fs::create_directories(card / "EVENT");
    fs::create_directories(dir_ / "elsewhere");
    fs::copy_file(Path("a_F.mp4"), card / "NORMAL" / "x_F.mp4");
    fs::copy_file(Path("b_F.mp4"), card / "NORMAL" / "y_F.mp4");
    fs::copy_file(Path("b_F.mp4"), card / "EVENT" / "e_F.mp4");
    fs::copy_file(Path("b_F.mp4"), dir_ / "elsewhere" / "old.mp4");
    { std::ofstream(card / "NORMAL" / "notes.mp4") << "mine"; }
    const ClipPlan plan = Plan({{(card / "NORMAL" / "x_F.mp4").string(), "", 0, 300}});

    for (const fs::path& recording : {card / "NORMAL" / "y_F.mp4", card / "EVENT" / "e_F.mp4"}) {
        const auto size = fs::file_size(recording);
        ExportOptions options = Options(recording.string(), ExportLayout::kFront, false);
        options.overwrite = true;
        const ExportResult refused = ExportClip(plan, options, {}, nullptr);
        EXPECT_FALSE(refused.ok) << recording;
        EXPECT_NE(refused.error.find("recording of the card"), std::string::npos) << refused.error;
        EXPECT_EQ(fs::file_size(recording), size) << recording;
    }
    for (const fs::path& other : {card / "NORMAL" / "notes.mp4", dir_ / "elsewhere" / "old.mp4"}) {
        ExportOptions options = Options(other.string(), ExportLayout::kFront, false);
        options.overwrite = true;
        const ExportResult replaced = ExportClip(plan, options, {}, nullptr);
        EXPECT_TRUE(replaced.ok) << other << ": " << replaced.error;
        EXPECT_EQ(Probe(other.string()).durationMs / 100, 3) << other;
    }
}

namespace {

uint32_t Be32At(const std::string& data, size_t at) {
    return (uint32_t(uint8_t(data[at])) << 24) | (uint32_t(uint8_t(data[at + 1])) << 16) |
           (uint32_t(uint8_t(data[at + 2])) << 8) | uint32_t(uint8_t(data[at + 3]));
}

// Where the box `kind` of the track with `handler` starts in a recording's bytes; 0: none.
size_t FindTrackBox(const std::string& data, const std::string& handler, const std::string& kind,
                    size_t begin = 0, size_t end = std::string::npos, bool inTrack = false) {
    end = std::min(end, data.size());
    for (size_t at = begin; at + 8 <= end;) {
        const size_t size = Be32At(data, at);
        const std::string type = data.substr(at + 4, 4);
        if (size < 8 || at + size > end) {
            return 0;
        }
        if (type == "trak") {
            const size_t hdlr = data.find("hdlr", at);
            inTrack = hdlr < at + size && data.substr(hdlr + 12, 4) == handler;
        }
        if (inTrack && type == kind) {
            return at;
        }
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" ||
            type == "stbl") {
            if (const size_t found =
                    FindTrackBox(data, handler, kind, at + 8, at + size, inTrack)) {
                return found;
            }
        }
        at += size;
    }
    return 0;
}

// A copy of a recording with the 32-bit field at `offset` of a track's box set to `value`.
void WriteDamaged(const std::string& from, const std::string& to, const std::string& handler,
                  const std::string& kind, size_t offset, uint32_t value) {
    std::ifstream in(from, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t box = FindTrackBox(data, handler, kind);
    ASSERT_NE(box, 0u) << handler << " " << kind;
    for (int i = 0; i < 4; ++i) {
        data[box + offset + size_t(i)] = char((value >> (24 - 8 * i)) & 0xff);
    }
    std::ofstream(to, std::ios::binary) << data;
}

}  // namespace

// The clip is read back before it gets its name: players keep its telemetry hidden and start
// its sound with the picture, while the viewer's reader finds all of it.
TEST_F(ClipExportTest, TheWrittenClipIsMarkedAndReadBack) {
    const ClipPlan plan = Plan({{Path("a_F.mp4"), Path("a_R.mp4"), 300, 1700}});
    const ExportResult made =
        ExportClip(plan, Options("out-marked.mp4", ExportLayout::kFront, false), {}, nullptr);
    ASSERT_TRUE(made.ok) << made.error;
    const std::string clip = Path("out-marked.mp4");
    const std::optional<ClipFileIndex> index = ReadClipFileIndex(clip);
    ASSERT_TRUE(index);
    const ClipTrackIndex* text = index->TrackOf("tx3g");
    const ClipTrackIndex* sound = index->Track("soun");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(sound, nullptr);
    std::ifstream in(clip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(uint8_t(bytes[text->flagsAt + 2]) & 1, 0) << "the telemetry track is enabled";
    EXPECT_EQ(text->handler, "text");
    // The AAC encoder's priming is skipped; what is shown lasts as long as the clip.
    EXPECT_GT(sound->editMediaStart, 0u);
    EXPECT_NEAR(sound->ToMs(sound->mediaDuration - sound->editMediaStart), 1400, 2);

    const RecordingLayout layout = Probe(clip);
    EXPECT_EQ(layout.durationMs, 1400);
    EXPECT_EQ(layout.sound, RecordingSound::kAac);
    bool telemetry = false;
    for (const RecordingStream& stream : layout.streams) {
        telemetry = telemetry || stream.output == "Telemetry 1";
    }
    EXPECT_TRUE(telemetry);
    ExpectTelemetry(clip, plan);
    fs::remove(clip);
}

// A damaged recording gives no clip that lacks what the result reports: the export fails at
// once, naming the recording or what the written clip is missing, and leaves nothing.
TEST_F(ClipExportTest, DamagedRecordingsGiveNoBrokenClip) {
    struct Case {
        const char* name;
        const char* handler;
        const char* box;
        size_t offset;
        uint32_t value;
        int64_t inMs, outMs;
        const char* said;
        const char* source = "a_F.mp4";
    };
    const Case cases[] = {
        // The sound's time table claims no samples, or fewer than it holds.
        {"count-stts-0", "soun", "stts", 12, 0, 300, 1700, "dmg_F.mp4"},
        {"short-stts", "soun", "stts", 16, 10, 300, 1700, "dmg_F.mp4"},
        // The sound's media timescale is 1.
        {"mdhd-timescale", "soun", "mdhd", 20, 1, 300, 1700, "dmg_F.mp4"},
        // The picture's media timescale is 1: its pictures lie seconds apart, the sound does
        // not, and the sound fills its queue before the picture's decoder gives anything.
        {"mdhd-timescale picture", "vide", "mdhd", 20, 1, 1000, 3000, "dmg_F.mp4", "long_F.mp4"},
    };
    Write("long_F.mp4", 6000, 96, 64, 1, DemoChannel::kFront, DemoSound::kAac, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDamaged(Path(c.source), Path("dmg_F.mp4"), c.handler, c.box, c.offset, c.value);
        const ExportResult result =
            ExportClip(Plan({{Path("dmg_F.mp4"), "", c.inMs, c.outMs}}),
                       Options("out-damaged.mp4", ExportLayout::kFront, false), {}, nullptr);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.said), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find("stopped making progress"), std::string::npos);
        EXPECT_TRUE(Leftovers("out-damaged.mp4").empty()) << Leftovers("out-damaged.mp4").front();
    }
    fs::remove(Path("dmg_F.mp4"));
}

// A damaged recording in the range gives the readable part: the clip is cut where its pictures
// end, and the result names the recording and what of the range was left out; a range with no
// readable picture still fails.
TEST_F(ClipExportTest, TheReadablePartOfADamagedRange) {
    // The picture track's size table claims 20 of its 30 pictures: they end at 1333 ms.
    WriteDamaged(Path("a_F.mp4"), Path("short_F.mp4"), "vide", "stsz", 16, 20);
    const ClipPlan plan =
        Plan({{Path("short_F.mp4"), "", 300, 2000}, {Path("b_F.mp4"), Path("b_R.mp4"), 0, 1000}});
    const ExportResult cut =
        ExportClip(plan, Options("out-readable.mp4", ExportLayout::kFront, false), {}, nullptr);
    ASSERT_TRUE(cut.ok) << cut.error;
    EXPECT_NEAR(cut.durationMs, 1033, kFrameMs);
    ASSERT_EQ(cut.leftOut.size(), 1u);
    EXPECT_EQ(cut.leftOut[0].recording, Path("short_F.mp4"));
    EXPECT_EQ(cut.leftOut[0].fromMs, cut.durationMs);
    EXPECT_EQ(cut.leftOut[0].toMs, 2700);
    EXPECT_NE(cut.notice.find("short_F.mp4\" is damaged"), std::string::npos) << cut.notice;
    const RecordingLayout layout = Probe(Path("out-readable.mp4"));
    EXPECT_NEAR(layout.durationMs, cut.durationMs, 1);
    EXPECT_EQ(int64_t(VideoSampleTimes(Path("out-readable.mp4")).size()), cut.frames);
    EXPECT_TRUE(Leftovers("out-readable.mp4").size() == 1) << Leftovers("out-readable.mp4").front();
    fs::remove(Path("out-readable.mp4"));

    // A recording after the first that cannot be read at all: the clip ends where it begins.
    { std::ofstream(Path("unreadable_F.mp4")) << "not a recording"; }
    const ExportResult before = ExportClip(
        Plan({{Path("b_F.mp4"), "", 1000, 2000}, {Path("unreadable_F.mp4"), "", 0, 1000}}),
        Options("out-before.mp4", ExportLayout::kFront, false), {}, nullptr);
    ASSERT_TRUE(before.ok) << before.error;
    EXPECT_EQ(before.durationMs, 1000);
    ASSERT_EQ(before.leftOut.size(), 1u);
    EXPECT_EQ(before.leftOut[0].recording, Path("unreadable_F.mp4"));
    EXPECT_EQ(before.leftOut[0].fromMs, 1000);
    EXPECT_EQ(before.leftOut[0].toMs, 2000);
    fs::remove(Path("out-before.mp4"));

    // Nothing readable: the export fails, naming the recording.
    const ExportResult none =
        ExportClip(Plan({{Path("short_F.mp4"), "", 1500, 2000}}),
                   Options("out-none.mp4", ExportLayout::kFront, false), {}, nullptr);
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.error.find("short_F.mp4"), std::string::npos) << none.error;
    EXPECT_TRUE(Leftovers("out-none.mp4").empty()) << Leftovers("out-none.mp4").front();
    fs::remove(Path("short_F.mp4"));
    fs::remove(Path("unreadable_F.mp4"));
}
