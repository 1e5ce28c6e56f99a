// The player on its own, without any display: what it reads of a recording's telemetry it
// reports by signals, in the order and with the content the displays need.
#include <gtest/gtest.h>

#include <QObject>
#include <QWidget>
#include <string>
#include <vector>

#include "playback/vrk_player.h"
#include "recording_fixture.h"
#include "telemetry/gps.h"
#include "telemetry/t810_parser.h"

namespace {

// Keeps the order of signals apart from their content: signal names go into one log, what they
// carried into separate vectors, so a test can compare each on its own. The connected lambdas
// capture the fixture, so a player passed to Listen must not emit after the fixture is gone; here
// the owner widget in the test body destroys the player first.
class PlayerSignalsTest : public RecordingFixture {
protected:
    static QString Drive() {
        // The recording is written on the first call and its path reused, so both openings in the
        // test read the same file.
        static std::string path;
        if (path.empty()) {
            DemoRecordingSpec spec;
            spec.path = (Dir() / "signals-drive.mp4").string();
            spec.durationMs = 2000;
            spec.width = 160;
            spec.height = 96;
            spec.fps = 15;
            spec.videoTracks = 1;
            spec.sound = DemoSound::kAac;
            spec.scenario = DemoScenario::kDrive;
            std::string error;
            EXPECT_TRUE(WriteDemoRecording(spec, &error)) << error;
            path = spec.path;
        }
        return QString::fromStdString(path);
    }

    // Notes every signal of the player by name, and keeps what the batches carried.
    void Listen(CVrkPlayer& player) {
        QObject::connect(&player, &CVrkPlayer::TelemetryCleared,
                         [this] { log.emplace_back("cleared"); });
        QObject::connect(&player, &CVrkPlayer::TelemetryArrived,
                         [this](const CVrkPlayer::TelemetryBatch& batch) {
                             // The number of batches a read is split into is not fixed by the
                             // test, so neighbouring ones leave a single entry: three batches in a
                             // row log "arrived" once, while their content is still appended in
                             // full.
                             if (log.empty() || log.back() != "arrived") {
                                 log.emplace_back("arrived");
                             }
                             samples.insert(samples.end(), batch.samples.begin(),
                                            batch.samples.end());
                             speeds.insert(speeds.end(), batch.speeds.begin(), batch.speeds.end());
                         });
        QObject::connect(&player, &CVrkPlayer::TelemetryEnded, [this](const CSpeedItem& item) {
            log.emplace_back("ended");
            closing = item;
        });
        QObject::connect(&player, &CVrkPlayer::TrackCleared,
                         [this] { log.emplace_back("track cleared"); });
        // Arriving points leave no log entry, only the points themselves; the expected logs
        // therefore show the track through its clearing and updating alone.
        QObject::connect(&player, &CVrkPlayer::TrackArrived,
                         [this](const std::vector<CVrkPlayer::TrackPoint>& arrived) {
                             points.insert(points.end(), arrived.begin(), arrived.end());
                         });
        QObject::connect(&player, &CVrkPlayer::TrackUpdated,
                         [this] { log.emplace_back("track updated"); });
        QObject::connect(&player, &CVrkPlayer::RecordingOpened, [this](bool pending) {
            log.emplace_back(pending ? "opened, reading" : "opened");
        });
        QObject::connect(&player, &CVrkPlayer::RecordingClosed,
                         [this] { log.emplace_back("closed"); });
        QObject::connect(&player, &CVrkPlayer::TelemetryRead, [this] { log.emplace_back("read"); });
    }
    // The connections stay and closing keeps its old value; only the log and the collected content
    // start afresh for the next opening.
    void Forget() {
        log.clear();
        samples.clear();
        speeds.clear();
        points.clear();
    }

    std::vector<std::string> log;
    std::vector<GSensorSample> samples;
    std::vector<CVrkPlayer::TelemetryBatch::SpeedReading> speeds;
    std::vector<CVrkPlayer::TrackPoint> points;
    CSpeedItem closing;
};

TEST_F(PlayerSignalsTest, TheReadIsReportedInLineOrderAndTheTrackOnlyWhileItGoesToTheMap) {
    QWidget owner;
    owner.resize(160, 96);
    // The owner deletes the player as its Qt child, hence the bare new without a matching delete.
    auto* player = new CVrkPlayer(&owner);
    player->setGeometry(0, 0, 160, 96);
    player->SetSeparateGraphs(false);
    player->AddViewer(QStringLiteral("front"), QRect(0, 0, 160, 96), true);
    ASSERT_EQ(player->BindViewers(), 1);
    CT810Parser parser;
    player->SetTelemetryParser(&parser);
    // Connected before the first Open, so that signals emitted during that call are noted too.
    Listen(*player);
    owner.show();

    // What the recording holds, line by line, through a parser of our own.
    const auto lines = MakeDemoTelemetry(DemoScenario::kDrive, DemoLocalTime{}, 2000, 0);
    // The scenario and the 2000 ms must match what Drive() writes, otherwise the reference lines
    // would differ from those in the file.
    CT810Parser reference;
    std::vector<int32_t> sampleTimes;
    std::vector<CVrkPlayer::TelemetryBatch::SpeedReading> readings;
    std::vector<CGps> fixes;
    CGps lastFix;
    for (const auto& line : lines) {
        // A line for which the parser returns zero adds nothing to any of the expected lists.
        if (reference.ParseLine(line.timeMs, line.text) == 0) {
            continue;
        }
        if (reference.isSample) {
            sampleTimes.push_back(line.timeMs);
        } else if (reference.isDateTime) {
            readings.push_back({reference.dateTimeRecord, false});
        } else {
            // Stored even when the fix is invalid, because the closing speed is compared with the
            // last fix parsed; the track and the speed readings take valid fixes only.
            lastFix = reference.fix;
            if (lastFix.valid) {
                fixes.push_back(lastFix);
                readings.push_back(
                    {CSpeedItem{lastFix.timeMs, lastFix.dateTime, lastFix.speedKmh, 1}, true});
            }
        }
    }
    // Guards the front() and back() calls below and keeps the comparisons from passing on empty
    // lists.
    ASSERT_FALSE(fixes.empty());
    ASSERT_FALSE(sampleTimes.empty());

    std::vector<CGps> track;
    const int64_t duration = player->Open(Drive(), QString(), &track);
    ASSERT_GT(duration, 0);
    // Open returns while the telemetry is still being read, so the event loop has to run until the
    // reading is over before the log is complete.
    ASSERT_TRUE(SpinUntil([&] { return !player->IsReadingTelemetry(); }, 20000));
    // The track is updated twice: once before the first batch and once after the telemetry has
    // ended.
    EXPECT_EQ(log, (std::vector<std::string>{"cleared", "track cleared", "opened, reading",
                                             "track updated", "arrived", "ended", "track updated",
                                             "read"}));

    // A fatal check, since the loop indexes both vectors with the same counter.
    ASSERT_EQ(samples.size(), sampleTimes.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].timeMs, sampleTimes[i]) << i;
    }
    // Fixes and date-time records in the order of their lines: a record corrects the reading
    // of the fix before it.
    ASSERT_EQ(speeds.size(), readings.size());
    for (size_t i = 0; i < speeds.size(); ++i) {
        EXPECT_EQ(speeds[i].ofFix, readings[i].ofFix) << i;
        EXPECT_EQ(speeds[i].item.dateTime, readings[i].item.dateTime) << i;
        EXPECT_FLOAT_EQ(speeds[i].item.speed, readings[i].item.speed) << i;
    }
    ASSERT_EQ(points.size(), fixes.size());
    EXPECT_EQ(points.front().timeMs, fixes.front().timeMs);
    // The parsed fix holds raw coordinates that are divided by 100 and converted here, whereas a
    // track point must already be in degrees. The tolerance of 1e-9 degrees of latitude is about a
    // tenth of a millimetre.
    EXPECT_NEAR(points.front().latitude, NmeaToDegrees(fixes.front().latitude / 100.0), 1e-9);
    EXPECT_NEAR(points.back().longitude, NmeaToDegrees(fixes.back().longitude / 100.0), 1e-9);
    EXPECT_EQ(track.size(), fixes.size());
    // The closing item carries the last fix's speed to the very end of the recording, with zero
    // for a date-time.
    EXPECT_EQ(closing.timeMs, duration);
    EXPECT_EQ(closing.dateTime, 0);
    EXPECT_FLOAT_EQ(closing.speed, lastFix.speedKmh);

    // The owner shows a trip on the map instead: the telemetry still comes, the track does not.
    Forget();
    player->SetTrackOnTraceMap(false);
    // Opened over the recording still open, without Stop: the log expected below has no "closed"
    // entry for the one replaced.
    ASSERT_GT(player->Open(Drive(), QString(), nullptr), 0);
    ASSERT_TRUE(SpinUntil([&] { return !player->IsReadingTelemetry(); }, 20000));
    EXPECT_EQ(log,
              (std::vector<std::string>{"cleared", "opened, reading", "arrived", "ended", "read"}));
    EXPECT_EQ(samples.size(), sampleTimes.size());
    EXPECT_TRUE(points.empty());

    Forget();
    // Stopping reports the closing alone; it does not clear the telemetry or the track a second
    // time.
    player->Stop();
    EXPECT_EQ(log, std::vector<std::string>{"closed"});
}

}  // namespace
