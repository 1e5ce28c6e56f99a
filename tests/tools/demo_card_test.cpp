/*
 * Writes demo cards and single recordings into temporary folders and checks them with the viewer's
 * scan and telemetry parser and with GStreamer's discoverer and demuxer. The DemoCardTest cases
 * share one card that is written once, so they only read it. There, a recording is picked by its
 * place in name order, its text samples are pulled through a pipeline, and the parser sorts them
 * into G-sensor samples, GPS fixes and date-time records. The remaining tests write into folders
 * of their own, for the 4K option, the protection of files that are not the card's, and requests
 * that must fail.
 */
#include "demo_card.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/scoped_time_zone.h"
#include "recordings/recording_scan.h"
#include "telemetry/t810_parser.h"

namespace fs = std::filesystem;

namespace {

// The text keeps every byte of the demuxed buffer, so the length checks in the tests would notice
// a stray terminator.
struct TimedLine {
    int timeMs;
    std::string text;
};

// What Discover found in a file. Counts stay zero and names empty for a kind of track the file
// lacks; size and video caps come from the first video stream listed.
struct Tracks {
    int video = 0;
    int audio = 0;
    int subtitle = 0;
    std::vector<std::string> audioCaps;
    std::string videoCaps;
    int width = 0;
    int height = 0;
    int64_t durationMs = 0;
};

// The process id keeps test programs running side by side apart. A folder left under the same name
// is removed first, so each test starts with an empty one.
fs::path MakeTempDir(const char* name) {
    fs::path dir = fs::temp_directory_path() /
                   (std::string("democard-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

Tracks Discover(const fs::path& file) {
    Tracks tracks;
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!discoverer) {
        ADD_FAILURE() << (error ? error->message : "no discoverer");
        return tracks;
    }
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
    g_free(uri);
    // An error does not have to mean there is no info, so the failure is recorded and whatever was
    // discovered is still read below.
    if (error) {
        ADD_FAILURE() << file << ": " << error->message;
        g_clear_error(&error);
    }
    if (info) {
        tracks.durationMs =
            static_cast<int64_t>(gst_discoverer_info_get_duration(info) / GST_MSECOND);
        GList* video = gst_discoverer_info_get_video_streams(info);
        GList* audio = gst_discoverer_info_get_audio_streams(info);
        GList* text = gst_discoverer_info_get_subtitle_streams(info);
        tracks.video = static_cast<int>(g_list_length(video));
        tracks.audio = static_cast<int>(g_list_length(audio));
        tracks.subtitle = static_cast<int>(g_list_length(text));
        if (video) {
            auto* v = GST_DISCOVERER_VIDEO_INFO(video->data);
            tracks.width = static_cast<int>(gst_discoverer_video_info_get_width(v));
            tracks.height = static_cast<int>(gst_discoverer_video_info_get_height(v));
            GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(v));
            tracks.videoCaps = gst_structure_get_name(gst_caps_get_structure(caps, 0));
            gst_caps_unref(caps);
        }
        for (GList* a = audio; a; a = a->next) {
            GstCaps* caps =
                gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(a->data));
            tracks.audioCaps.emplace_back(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
            gst_caps_unref(caps);
        }
        // The caller owns these lists together with a reference on each entry, which is why the
        // discoverer's own function frees them and not g_list_free.
        gst_discoverer_stream_info_list_free(video);
        gst_discoverer_stream_info_list_free(audio);
        gst_discoverer_stream_info_list_free(text);
        g_object_unref(info);
    }
    g_object_unref(discoverer);
    return tracks;
}

// qtdemux adds its pads only once it has read the file's headers, so linking waits for this
// callback. The subtitle pad goes to the appsink named "lines"; each other pad gets a fakesink of
// its own that swallows its data.
void OnDemuxPad(GstElement*, GstPad* pad, gpointer data) {
    auto* pipeline = static_cast<GstElement*>(data);
    gchar* name = gst_pad_get_name(pad);
    const bool text = g_str_has_prefix(name, "subtitle");
    g_free(name);
    GstElement* sink = text ? gst_bin_get_by_name(GST_BIN(pipeline), "lines")
                            : gst_element_factory_make("fakesink", nullptr);
    if (!text) {
        g_object_set(sink, "sync", FALSE, nullptr);
        gst_bin_add(GST_BIN(pipeline), sink);
        // The pipeline is already on its way to PLAYING when the pad appears, and an element added
        // that late does not follow by itself.
        gst_element_sync_state_with_parent(sink);
    }
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    // There is one appsink, so only the first subtitle pad is linked and a further one is left
    // alone.
    if (!gst_pad_is_linked(sinkPad)) {
        gst_pad_link(pad, sinkPad);
    }
    gst_object_unref(sinkPad);
    // Looking up by name returned a reference that must be given back. A newly made fakesink has
    // only a floating reference, which the bin took over.
    if (text) {
        gst_object_unref(sink);
    }
}

// The telemetry lines as a player reads them: every text sample of the demuxed file.
std::vector<TimedLine> ReadTelemetry(const fs::path& file) {
    std::vector<TimedLine> lines;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("filesrc", nullptr);
    GstElement* demux = gst_element_factory_make("qtdemux", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", "lines");
    g_object_set(src, "location", file.c_str(), nullptr);
    g_object_set(sink, "sync", FALSE, "emit-signals", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, demux, sink, nullptr);
    gst_element_link(src, demux);
    g_signal_connect(demux, "pad-added", G_CALLBACK(OnDemuxPad), pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < deadline) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
        // Null means either that 100 ms passed without a sample or that the stream has ended; only
        // the end-of-stream query tells the two apart.
        if (!sample) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) {
                break;
            }
            continue;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            lines.push_back({static_cast<int>(GST_BUFFER_PTS(buffer) / GST_MSECOND),
                             std::string(reinterpret_cast<const char*>(map.data), map.size)});
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    // Passing here means the loop left at the end of the stream. Had the time run out instead, the
    // lines would be incomplete and later failures misleading.
    EXPECT_LT(g_get_monotonic_time(), deadline) << "reading " << file << " did not end";
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return lines;
}

// Copies the positions and markers the card's writer uses into the viewer's layout, so the scan is
// tested against the names actually written and not against a second set of numbers.
RecordingNameLayout DemoLayout() {
    RecordingNameLayout layout;
    layout.yearPos = DemoNameLayout::kYearPos;
    layout.yearLen = DemoNameLayout::kYearLen;
    layout.monthPos = DemoNameLayout::kMonthPos;
    layout.monthLen = DemoNameLayout::kMonthLen;
    layout.dayPos = DemoNameLayout::kDayPos;
    layout.dayLen = DemoNameLayout::kDayLen;
    layout.rearPos = DemoNameLayout::kRearPos;
    layout.rearLen = DemoNameLayout::kRearLen;
    layout.eventMarker = DemoNameLayout::kEventMarker;
    layout.parkMarker = DemoNameLayout::kParkMarker;
    layout.rearMarker = DemoNameLayout::kRearMarker;
    return layout;
}

// What one recording's telemetry says, through the viewer's own parser.
struct Telemetry {
    std::vector<GSensorSample> samples;
    std::vector<CGps> fixes;          // sentences that parsed, valid or not
    std::vector<CSpeedItem> records;  // date-time records
    int sentences = 0;                // "G$GPRMC" lines
    int unknown = 0;
};

// Puts each line in one group, going by the flags the parser sets for it. A GPS sentence the
// parser does not take counts in `sentences` but adds no fix, so the two numbers may differ;
// `unknown` counts only lines that are neither GPS sentences nor recognised.
Telemetry Parse(const std::vector<TimedLine>& lines) {
    Telemetry t;
    CT810Parser parser;
    for (const TimedLine& line : lines) {
        const bool gps = line.text.rfind("G$GPRMC", 0) == 0;
        t.sentences += gps;
        const int taken = parser.ParseLine(line.timeMs, line.text);
        if (parser.isSample) {
            t.samples.push_back(parser.sample);
        } else if (parser.isDateTime) {
            t.records.push_back(parser.dateTimeRecord);
        } else if (gps && taken) {
            t.fixes.push_back(parser.fix);
        } else if (!gps) {
            ++t.unknown;
        }
    }
    return t;
}

// The checksum is the XOR of the bytes between "G$" and the star, written as two hex digits that
// must end the line. For "G$AB*03" the star is at 4, 4 + 3 is the length 7, and 0x41 ^ 0x42 gives
// 0x03.
bool ChecksumOk(const std::string& line) {
    const size_t star = line.find('*');
    if (line.rfind("G$", 0) != 0 || star == std::string::npos || star + 3 != line.size()) {
        return false;
    }
    unsigned sum = 0;
    for (size_t i = 2; i < star; ++i) {
        sum ^= static_cast<unsigned char>(line[i]);
    }
    return std::strtoul(line.substr(star + 1).c_str(), nullptr, 16) == sum;
}

class DemoCardTest : public ::testing::Test {
protected:
    // "KST-9" is the POSIX form, whose sign counts westward, so it means nine hours ahead of UTC.
    // The zone is set before the card is written and held until the suite ends, because the tests
    // convert local times too.
    static void SetUpTestSuite() {
        // Local time differs from UTC, so the two clocks of the telemetry can be told apart.
        zone_ = new ScopedTimeZone("KST-9");
        gst_init(nullptr, nullptr);
        root_ = new fs::path(MakeTempDir("card"));
        DemoCardSpec spec;
        spec.root = root_->string();
        spec.recordingMs = 4000;
        spec.width = 160;
        spec.height = 96;
        spec.fps = 10;
        result_ = new DemoCardResult;
        error_ = new std::string;
        ok_ = WriteDemoCard(spec, result_, error_);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*root_);
        delete root_;
        delete result_;
        delete error_;
        delete zone_;
    }
    // Writing the card cannot stop the suite from its static set-up, so each test checks the
    // outcome here and fails with the writer's reason.
    void SetUp() override { ASSERT_TRUE(ok_) << *error_; }

    // Gives the front file at this place in name order, counted from 0. Directory order is
    // unspecified, hence the sort; names start with date and time, so the order is also that of
    // time. An index past the end gives an empty path.
    static fs::path Front(const char* kind, int index) {
        std::vector<fs::path> fronts;
        for (const auto& entry : fs::directory_iterator(*root_ / "RECORD" / kind)) {
            const std::string name = entry.path().filename().string();
            if (name[DemoNameLayout::kRearPos] == 'F') {
                fronts.push_back(entry.path());
            }
        }
        std::sort(fronts.begin(), fronts.end());
        return static_cast<size_t>(index) < fronts.size() ? fronts[index] : fs::path();
    }

    static fs::path* root_;
    static DemoCardResult* result_;
    static std::string* error_;
    static bool ok_;
    static ScopedTimeZone* zone_;
};

fs::path* DemoCardTest::root_ = nullptr;
DemoCardResult* DemoCardTest::result_ = nullptr;
std::string* DemoCardTest::error_ = nullptr;
bool DemoCardTest::ok_ = false;
ScopedTimeZone* DemoCardTest::zone_ = nullptr;

TEST_F(DemoCardTest, TheFolderScanFindsEveryRecordingWithItsKindDateAndRearFile) {
    std::vector<std::string> onDisk;
    for (const auto& entry : fs::recursive_directory_iterator(*root_)) {
        if (entry.is_regular_file()) {
            onDisk.push_back(fs::relative(entry.path(), *root_).string());
        }
    }
    std::vector<std::string> listed = result_->files;
    // The result does not list the stamp file, so it is added by hand. Comparing the sorted lists
    // for equality catches files missing from the card as well as files the writer did not report.
    listed.emplace_back(kDemoCardStamp);
    std::sort(onDisk.begin(), onDisk.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(onDisk, listed);

    RecordingNameLayout layout = DemoLayout();
    CSortStringArray found = ScanForRecordings(QString::fromStdString(root_->string()),
                                               DemoNameLayout::kVideoExt, layout);
    ASSERT_EQ(found.size(), result_->recordings);
    ASSERT_EQ(found.size(), 9);
    const QVector<RecordingRow> rows = ListFoundRecordings(found, false, layout);
    QString kinds;
    int withRearFile = 0;
    for (const RecordingRow& row : rows) {
        kinds += row.kindLetter;
        // ParsePath loads this file into the layout, and the date, rear path and rear check below
        // all refer to the file parsed last.
        layout.ParsePath(found[row.index]);
        EXPECT_EQ(layout.DateText(), "2026-03-14") << row.upperName.toStdString();
        const QString rear = layout.RearPath();
        ASSERT_FALSE(rear.isEmpty());
        withRearFile += fs::exists(rear.toStdString());
        EXPECT_FALSE(layout.IsRearFile());
    }
    // Sorted by name, i.e. by time: the morning's five normal recordings and the event, the
    // evening's two, then parking at night.
    EXPECT_EQ(kinds, "NNNNNENNP");
    EXPECT_EQ(withRearFile, 8);  // the one with the rear channel as a second track has none
    EXPECT_EQ(ListFoundRecordings(found, true, layout).size(), 2);
}

TEST_F(DemoCardTest, SettingsFileHoldsTheFactoryValues) {
    std::ifstream in(*root_ / "SETUP/config.cfg", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // This has to stop the test on a wrong size, as the reads below index the bytes directly, up
    // to offset 223.
    ASSERT_EQ(bytes.size(), 252u);
    // Reads four bytes as a little-endian number, lowest byte first. The top byte is widened to
    // unsigned before its shift, so a value of 0x80 or more does not overflow an int.
    auto i32 = [&](size_t at) {
        return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                    static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    EXPECT_EQ(bytes[80], 0);
    EXPECT_EQ(i32(132), 2);
    EXPECT_EQ(i32(148), 1);
    EXPECT_EQ(i32(160), 4);
    EXPECT_EQ(bytes[176] | bytes[177] << 8, 1);
    EXPECT_EQ(i32(184), 2);
    EXPECT_EQ(i32(192), 9);
    EXPECT_EQ(i32(200), 1);
    EXPECT_EQ(i32(220), 0);
}

TEST_F(DemoCardTest, FilesDemuxWithThePlannedTracks) {
    struct Case {
        fs::path file;
        int video;
        const char* audio;  // caps name of the sound track, or nullptr for none
    };
    const fs::path normal0 = Front("NORMAL", 0);
    std::string rear0 = normal0.string();
    // The fifth character from the end is the channel letter just before ".mp4", so this names the
    // rear file of the same recording.
    rear0[rear0.size() - 5] = 'R';
    const std::vector<Case> cases = {
        {normal0, 1, "audio/mpeg"},
        {rear0, 1, nullptr},
        {Front("NORMAL", 2), 1, "audio/x-raw"},
        {Front("NORMAL", 3), 2, "audio/mpeg"},
        {Front("EVENT", 0), 1, "audio/mpeg"},
        {Front("PARKING", 0), 1, "audio/mpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const Tracks tracks = Discover(c.file);
        EXPECT_EQ(tracks.video, c.video);
        EXPECT_EQ(tracks.width, 160);
        EXPECT_EQ(tracks.height, 96);
        EXPECT_EQ(tracks.subtitle, 1);
        // At 10 frames a second one frame lasts 100 ms, so the tolerance allows a length that is
        // off by one frame but not by two.
        EXPECT_NEAR(static_cast<double>(tracks.durationMs), 4000.0, 150.0);
        if (c.audio) {
            ASSERT_EQ(tracks.audio, 1);
            EXPECT_EQ(tracks.audioCaps[0], c.audio);
        } else {
            EXPECT_EQ(tracks.audio, 0);
        }
    }
}

TEST_F(DemoCardTest, TelemetryReadsBackInOrderAndAgreesWithItself) {
    const fs::path file = Front("NORMAL", 1);
    const std::vector<TimedLine> lines = ReadTelemetry(file);
    // 40 G-sensor samples and, for each of 4 seconds, a GPS sentence and a date-time record.
    ASSERT_EQ(lines.size(), 48u);
    // Times must rise strictly, which works because lines of one second are set a millisecond
    // apart: at two seconds the sample is at 2000, the GPS sentence at 2001, the date-time record
    // at 2002, and the next sample at 2100.
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_GT(lines[i].timeMs, lines[i - 1].timeMs) << lines[i].text;
    }
    for (const TimedLine& line : lines) {
        if (line.text[0] == '[') {
            EXPECT_EQ(line.text.size(), 25u) << line.text;
            EXPECT_EQ(line.timeMs % 100, 0);
        } else if (line.text[0] == 'G') {
            EXPECT_TRUE(ChecksumOk(line.text)) << line.text;
            EXPECT_EQ(line.timeMs % 1000, 1);
        } else {
            EXPECT_EQ(line.text.size(), 22u) << line.text;
            EXPECT_EQ(line.timeMs % 1000, 2);
        }
    }
    const Telemetry t = Parse(lines);
    EXPECT_EQ(t.unknown, 0);
    ASSERT_EQ(t.samples.size(), 40u);
    ASSERT_EQ(t.fixes.size(), 4u);
    ASSERT_EQ(t.records.size(), 4u);

    // The name's local time, the GPS sentence's UTC and the date-time record's local time are
    // one instant.
    const std::string name = file.filename().string();
    // The name has the form YYYYMMDD_HHMMSS, so the time starts at 9, after the underscore. mktime
    // reads these fields in the zone the fixture set, and -1 leaves daylight saving for it to work
    // out.
    std::tm tm{};
    tm.tm_year = std::stoi(name.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(name.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(name.substr(6, 2));
    tm.tm_hour = std::stoi(name.substr(9, 2));
    tm.tm_min = std::stoi(name.substr(11, 2));
    tm.tm_sec = std::stoi(name.substr(13, 2));
    tm.tm_isdst = -1;
    const int64_t start = std::mktime(&tm);
    for (size_t k = 0; k < 4; ++k) {
        const CGps& fix = t.fixes[k];
        EXPECT_EQ(fix.valid, 1);
        EXPECT_EQ(fix.dateTime, start + static_cast<int64_t>(k));
        EXPECT_EQ(t.records[k].dateTime, start + static_cast<int64_t>(k));
        EXPECT_NEAR(t.records[k].speed, fix.speedKmh, 0.011);
        EXPECT_NEAR(NmeaToDegrees(fix.latitude / 100.0), 37.49, 0.03);
        EXPECT_NEAR(NmeaToDegrees(fix.longitude / 100.0), 127.045, 0.03);
    }
    // The longitudinal reading follows the change of speed between the fixes.
    for (size_t k = 0; k + 1 < 4; ++k) {
        // Fixes are one second apart, so the change in km/h over 3.6 is the acceleration in m/s².
        // The samples count 200 to 1 g, and ten of them are averaged. From 36.0 to 43.2 km/h is 2
        // m/s² or about 0.20 g, a mean reading near 41. The last second has no later fix to
        // compare with.
        const double dv = (t.fixes[k + 1].speedKmh - t.fixes[k].speedKmh) / 3.6;
        double g = 0;
        for (size_t i = k * 10; i < k * 10 + 10; ++i) {
            g += t.samples[i].x / 200.0 / 10.0;
        }
        EXPECT_NEAR(g, dv / 9.81, 0.06) << "second " << k;
    }
}

TEST_F(DemoCardTest, EventRecordingHasAHardBrakingSpike) {
    const Telemetry t = Parse(ReadTelemetry(Front("EVENT", 0)));
    ASSERT_EQ(t.samples.size(), 40u);
    // Braking reads negative on x, so the hardest moment is the minimum. At 200 counts to 1 g, the
    // bounds below place it between -0.75 g and -1 g, and no earlier than 1.5 seconds in.
    const auto lowest = std::min_element(t.samples.begin(), t.samples.end(),
                                         [](const auto& a, const auto& b) { return a.x < b.x; });
    EXPECT_LE(lowest->x, -150);  // -0.75 g or harder
    EXPECT_GE(lowest->x, -200);
    EXPECT_GE(lowest->timeMs, 1500);
    ASSERT_EQ(t.fixes.size(), 4u);
    EXPECT_GT(t.fixes[0].speedKmh, 40.f);
    // The spike has to show in the GPS speed as well: more than 20 km/h must be gone between the
    // first fix and the last.
    EXPECT_LT(t.fixes[3].speedKmh, t.fixes[0].speedKmh - 20.f);
    // A normal recording never comes close.
    for (const GSensorSample& s : Parse(ReadTelemetry(Front("NORMAL", 4))).samples) {
        EXPECT_GT(s.x, -100);
    }
}

TEST_F(DemoCardTest, EveningDriveTakesARightTurnFastInItsSecondRecording) {
    // The NORMAL folder holds five morning recordings at 0 to 4, so 5 and 6 are the evening
    // drive's two.
    const Telemetry first = Parse(ReadTelemetry(Front("NORMAL", 5)));
    const Telemetry second = Parse(ReadTelemetry(Front("NORMAL", 6)));
    ASSERT_EQ(second.samples.size(), 40u);
    const auto sideways = [](const Telemetry& t) {
        return std::max_element(t.samples.begin(), t.samples.end(),
                                [](const auto& a, const auto& b) { return a.z < b.z; })
            ->z;
    };
    EXPECT_GE(sideways(second), 100);  // 0.5 g or more, toward the right
    EXPECT_LT(sideways(second), 200);  // but a car's, not a crash
    EXPECT_LT(sideways(first), 80);
    // The two recordings are one drive: the position runs on across the boundary.
    ASSERT_FALSE(first.fixes.empty() || second.fixes.empty());
    const CGps& a = first.fixes.back();
    const CGps& b = second.fixes.front();
    // Fixes come at the start of each second, so the last of a four-second recording is at second
    // 3 and the next recording's first is one second later.
    EXPECT_EQ(b.dateTime - a.dateTime, 1);
    // 0.0005 degrees of latitude is about 55 metres, room for one second of driving but not for a
    // jump to another place.
    EXPECT_NEAR(NmeaToDegrees(a.latitude / 100.0), NmeaToDegrees(b.latitude / 100.0), 0.0005);
    EXPECT_NEAR(NmeaToDegrees(a.longitude / 100.0), NmeaToDegrees(b.longitude / 100.0), 0.0005);
}

TEST_F(DemoCardTest, ParkingRecordingHasNoFixAndOneSmallKnock) {
    const Telemetry t = Parse(ReadTelemetry(Front("PARKING", 0)));
    // Counted apart from the fixes, because the loop below would also pass if no sentence had
    // parsed.
    EXPECT_EQ(t.sentences, 4);
    for (const CGps& fix : t.fixes) {
        EXPECT_EQ(fix.valid, 0);
    }
    ASSERT_EQ(t.records.size(), 4u);
    for (const CSpeedItem& r : t.records) {
        EXPECT_EQ(r.speed, 0.f);
    }
    int quiet = 0;
    int largest = 0;
    for (const GSensorSample& s : t.samples) {
        // Takes the strongest of the three axes whatever its sign. A quiet sample stays within 4
        // counts, or 0.02 g, on all of them, so a parked car has to read near zero on each axis.
        const int m = std::max({std::abs(s.x), std::abs(s.y), std::abs(s.z)});
        largest = std::max(largest, m);
        quiet += m <= 4;
    }
    EXPECT_GE(largest, 10);  // the knock: at least 0.05 g
    EXPECT_LE(largest, 60);  // but small
    EXPECT_GE(quiet, 25);
}

// A card of one-second recordings, as small and slow as they come.
DemoCardSpec SmallCard(const fs::path& dir) {
    DemoCardSpec spec;
    spec.root = dir.string();
    spec.recordingMs = 1000;
    spec.width = 64;
    spec.height = 64;
    spec.fps = 5;
    return spec;
}

// The 4K option adds one recording as 4K cameras write it, beside the card's own.
TEST(DemoCardUhd, OptionAddsA4KH265FrontWithA1080pH264Rear) {
    gst_init(nullptr, nullptr);
    const fs::path dir = MakeTempDir("uhd");
    DemoCardSpec spec = SmallCard(dir);
    spec.uhdRecording = true;
    DemoCardResult result;
    std::string error;
    ASSERT_TRUE(WriteDemoCard(spec, &result, &error)) << error;
    // One more recording than the card's own: every front file is one, the 4K one among them.
    EXPECT_EQ(result.recordings,
              std::count_if(result.files.begin(), result.files.end(), [](const std::string& f) {
                  // The length test comes first because size() - 6 is unsigned and would wrap on a
                  // shorter name, making compare throw.
                  return f.size() > 6 && f.compare(f.size() - 6, 6, "_F.mp4") == 0;
              }));
    // The card itself is asked for at 64 by 64, so these sizes also show that the 4K recording
    // does not take its size from the spec.
    const struct {
        const char* file;
        const char* caps;
        int width;
        int height;
        int audio;
    } cases[] = {
        {"RECORD/NORMAL/20260314_103000_F.mp4", "video/x-h265", 3840, 2160, 1},
        {"RECORD/NORMAL/20260314_103000_R.mp4", "video/x-h264", 1920, 1080, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NE(std::find(result.files.begin(), result.files.end(), c.file), result.files.end())
            << c.file;
        const Tracks tracks = Discover(dir / c.file);
        EXPECT_EQ(tracks.videoCaps, c.caps) << c.file;
        EXPECT_EQ(tracks.width, c.width) << c.file;
        EXPECT_EQ(tracks.height, c.height) << c.file;
        EXPECT_EQ(tracks.audio, c.audio) << c.file;
        EXPECT_EQ(tracks.subtitle, 1) << c.file;
    }
    fs::remove_all(dir);
}

// Goes through three states of one folder: holding a foreign file, where writing must be refused;
// empty, where a card is written; and holding that card, which may be replaced.
TEST(DemoCardSafety, RefusesUserFilesAndRewritesOnlyItsOwnCard) {
    gst_init(nullptr, nullptr);
    const fs::path dir = MakeTempDir("safety");
    std::ofstream(dir / "holiday.mp4") << "not ours";
    DemoCardSpec spec = SmallCard(dir);
    std::string error;
    EXPECT_FALSE(WriteDemoCard(spec, nullptr, &error));
    EXPECT_NE(error.find("not a demo card"), std::string::npos) << error;
    // The one entry left is the foreign file, so the refusal neither removed it nor wrote anything
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    fs::remove(dir / "holiday.mp4");
    DemoCardResult first;
    ASSERT_TRUE(WriteDemoCard(spec, &first, &error)) << error;
    // A stamp cannot be used to delete outside the card.
    const fs::path outside = dir.parent_path() / (dir.filename().string() + "-outside.txt");
    std::ofstream(outside) << "keep";
    // Appending keeps the card's own entries in the stamp. One added path climbs out of the folder
    // with "..", the other is absolute, and the file both name must survive the rewrite.
    std::ofstream(dir / kDemoCardStamp, std::ios::app)
        << "../" << outside.filename().string() << "\n"
        << outside.string() << "\n";
    // Another start hour gives the recordings other names. Files of the first card must then be
    // gone, except those the second card lists again, such as the settings file.
    spec.start.hour = 17;
    DemoCardResult second;
    ASSERT_TRUE(WriteDemoCard(spec, &second, &error)) << error;
    EXPECT_TRUE(fs::exists(outside));
    fs::remove(outside);
    for (const std::string& old : first.files) {
        EXPECT_EQ(fs::exists(dir / old),
                  std::find(second.files.begin(), second.files.end(), old) != second.files.end())
            << old;
    }
    fs::remove_all(dir);
}

// Each case starts from the same valid request and spoils one thing, so a failure can be put down
// to that change.
TEST(DemoRecordingErrors, BadRequestsFailWithAReasonAndLeaveNoFile) {
    const fs::path dir = MakeTempDir("errors");
    struct Case {
        const char* what;
        DemoRecordingSpec spec;
    };
    DemoRecordingSpec base;
    base.path = (dir / "x.mp4").string();
    base.durationMs = 1000;
    base.width = 64;
    base.height = 64;
    base.fps = 5;
    std::vector<Case> cases;
    cases.push_back({"three video tracks", base});
    cases.back().spec.videoTracks = 3;
    cases.push_back({"odd width", base});
    cases.back().spec.width = 65;
    cases.push_back({"no frames per second", base});
    cases.back().spec.fps = 0;
    cases.push_back({"no duration", base});
    cases.back().spec.durationMs = 0;
    cases.push_back({"missing folder", base});
    cases.back().spec.path = (dir / "no/such/folder/x.mp4").string();
    cases.push_back({"no path", base});
    cases.back().spec.path.clear();
    cases.push_back({"more time than allowed", base});
    // A minute of recording cannot be finished within the 1 ms allowed, so this case reaches the
    // time limit instead of being refused for its values.
    cases.back().spec.durationMs = 60000;
    cases.back().spec.timeoutMs = 1;
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(WriteDemoRecording(c.spec, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Except for the case without a path, the requests point into this folder, so an empty folder
    // shows that no partial file stayed behind and that the missing subfolders were not created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
    fs::remove_all(dir);
}

}  // namespace
