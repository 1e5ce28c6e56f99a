#include "demo_card.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "card/corvane_config.h"

const char* const kDemoCardStamp = "DEMOCARD.TXT";

namespace {

namespace fs = std::filesystem;

constexpr const char* kStampTitle = "TARK-810 demo card";

struct PlannedFile {
    std::string relative;  // with '/'
    DemoRecordingSpec spec;
};

DemoLocalTime AddSeconds(const DemoLocalTime& t, int seconds) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second + seconds;
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    std::tm out{};
    localtime_r(&when, &out);
    return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

std::string RecordingName(const DemoLocalTime& t, const char* channel) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d_%s%s", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, channel, DemoNameLayout::kVideoExt);
    return buf;
}

// Adds the front file and, unless the rear channel is a second track, the rear file.
void PlanRecording(const DemoCardSpec& card, const char* folder, DemoScenario scenario,
                   int startSeconds, int driveOffsetMs, DemoSound sound, bool rearAsTrack,
                   std::vector<PlannedFile>* plan, int storyMs = 0) {
    DemoRecordingSpec spec;
    spec.storyMs = storyMs;
    spec.durationMs = card.recordingMs;
    spec.width = card.width;
    spec.height = card.height;
    spec.fps = card.fps;
    spec.scenario = scenario;
    spec.start = AddSeconds(card.start, startSeconds);
    spec.driveOffsetMs = driveOffsetMs;
    spec.sound = sound;
    spec.videoTracks = rearAsTrack ? 2 : 1;
    const std::string dir = std::string("RECORD/") + folder + "/";
    plan->push_back({dir + RecordingName(spec.start, DemoNameLayout::kFrontMarker), spec});
    if (!rearAsTrack) {
        // The rear camera has no microphone.
        spec.videoTracks = 1;
        spec.firstChannel = DemoChannel::kRear;
        spec.sound = DemoSound::kNone;
        plan->push_back({dir + RecordingName(spec.start, DemoNameLayout::kRearMarker), spec});
    }
}

// One day of the camera, two trips and a night: from the first recording's start.
constexpr int kEveningSeconds = (18 * 60 + 40 - (8 * 60 + 30)) * 60;  // 18:40 after 08:30
constexpr int kNightSeconds = (23 * 60 + 10 - (8 * 60 + 30)) * 60;    // 23:10
constexpr int kEveningRecordings = 2;

std::vector<PlannedFile> PlanCard(const DemoCardSpec& card, int* recordings) {
    std::vector<PlannedFile> plan;
    const int d = card.recordingMs;
    const int seconds = (d + 999) / 1000;
    // The morning commute: five consecutive normal recordings of one drive (the third has PCM
    // sound, the fourth carries its rear channel as a second video track), then the event
    // recording the camera made of the emergency stop that ends it.
    for (int i = 0; i < 5; ++i) {
        PlanRecording(card, "NORMAL", DemoScenario::kDrive, i * seconds, i * d,
                      i == 2 ? DemoSound::kPcm : DemoSound::kAac, i == 3, &plan);
    }
    PlanRecording(card, "EVENT", DemoScenario::kHardBraking, 5 * seconds, 5 * d, DemoSound::kAac,
                  false, &plan);
    // The evening drive, hours later: two recordings with a right turn taken fast.
    for (int i = 0; i < kEveningRecordings; ++i) {
        PlanRecording(card, "NORMAL", DemoScenario::kSharpTurn, kEveningSeconds + i * seconds,
                      i * d, DemoSound::kAac, false, &plan, kEveningRecordings * d);
    }
    // Parked at night, with the engine off and no GPS reception.
    PlanRecording(card, "PARKING", DemoScenario::kParkedNoFix, kNightSeconds, 0, DemoSound::kAac,
                  false, &plan);
    *recordings = 6 + kEveningRecordings + 1;
    return plan;
}

// The 4K pair, two hours after the card's start: between the drive and the parked recording.
std::vector<PlannedFile> PlanUhdRecording(const DemoCardSpec& card, const std::string& dir) {
    constexpr int kLaterSeconds = 2 * 3600;
    std::vector<PlannedFile> plan;
    DemoRecordingSpec spec;
    spec.durationMs = card.recordingMs;
    spec.fps = card.fps;
    spec.scenario = DemoScenario::kDrive;
    spec.start = AddSeconds(card.start, kLaterSeconds);
    spec.width = 3840;
    spec.height = 2160;
    spec.codec = DemoVideoCodec::kH265;
    spec.sound = DemoSound::kAac;
    plan.push_back({dir + RecordingName(spec.start, DemoNameLayout::kFrontMarker), spec});
    spec.width = 1920;
    spec.height = 1080;
    spec.codec = DemoVideoCodec::kH264;
    spec.firstChannel = DemoChannel::kRear;
    spec.sound = DemoSound::kNone;
    plan.push_back({dir + RecordingName(spec.start, DemoNameLayout::kRearMarker), spec});
    return plan;
}

bool WriteWholeFile(const fs::path& path, const void* data, size_t size) {
    const fs::path part = fs::path(path).replace_extension(".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)) ||
            !out.flush()) {
            std::error_code ec;
            fs::remove(part, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    return !ec;
}

// A listed file may be removed only when it lies inside the card under a plain relative name.
bool SafeRelative(const std::string& relative) {
    if (relative.empty() || relative[0] == '/' || relative.find('\\') != std::string::npos) {
        return false;
    }
    for (const fs::path& part : fs::path(relative)) {
        if (part == ".." || part == ".") {
            return false;
        }
    }
    return true;
}

// Returns false when root holds files that are not an earlier demo card.
bool PrepareRoot(const fs::path& root, std::string* error) {
    std::error_code ec;
    const fs::file_status status = fs::status(root, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        *error = "The folder " + root.string() + " cannot be read: " + ec.message() + ".";
        return false;
    }
    if (!fs::exists(status)) {
        if (!fs::create_directories(root, ec)) {
            *error = "The folder " + root.string() + " cannot be created: " + ec.message() + ".";
            return false;
        }
        return true;
    }
    if (!fs::is_directory(status)) {
        *error = root.string() + " exists and is not a folder.";
        return false;
    }
    if (fs::directory_iterator(root, ec) == fs::directory_iterator()) {
        if (ec) {
            *error = "The folder " + root.string() + " cannot be read: " + ec.message() + ".";
            return false;
        }
        return true;
    }
    std::ifstream stamp(root / kDemoCardStamp);
    std::string title;
    if (!stamp || !std::getline(stamp, title) || title != kStampTitle) {
        *error = "The folder " + root.string() +
                 " is not empty and is not a demo card; nothing was written.";
        return false;
    }
    // An earlier demo card: remove what it wrote, so that no stale recording stays behind.
    std::string line;
    while (std::getline(stamp, line)) {
        if (!SafeRelative(line)) {
            continue;
        }
        const fs::path file = root / line;
        if (fs::is_regular_file(fs::symlink_status(file, ec))) {
            fs::remove(file, ec);
        }
    }
    return true;
}

}  // namespace

bool WriteDemoCard(const DemoCardSpec& spec, DemoCardResult* result, std::string* error) {
    std::string scratch;
    if (!error) {
        error = &scratch;
    }
    error->clear();
    if (spec.root.empty()) {
        *error = "No folder was given for the demo card.";
        return false;
    }
    if (spec.recordingMs < 1000) {
        // File names carry whole seconds; shorter recordings would share names.
        *error = "Demo card recordings must last at least one second.";
        return false;
    }
    const fs::path root(spec.root);
    if (!PrepareRoot(root, error)) {
        return false;
    }
    int recordings = 0;
    std::vector<PlannedFile> plan = PlanCard(spec, &recordings);
    if (spec.uhdRecording) {
        for (PlannedFile& file : PlanUhdRecording(spec, "RECORD/NORMAL/")) {
            plan.push_back(std::move(file));
        }
        ++recordings;
    }

    std::vector<std::string> files;
    files.emplace_back(CCorvaneConfig::kSettingsFileName);
    for (const PlannedFile& file : plan) {
        files.push_back(file.relative);
    }
    std::ostringstream stamp;
    stamp << kStampTitle << "\n";
    for (const std::string& file : files) {
        stamp << file << "\n";
    }
    std::error_code ec;
    for (const char* dir : {"SETUP", "RECORD/NORMAL", "RECORD/EVENT", "RECORD/PARKING"}) {
        fs::create_directories(root / dir, ec);
        if (ec) {
            *error =
                "The folder " + (root / dir).string() + " cannot be created: " + ec.message() + ".";
            return false;
        }
    }
    // The stamp goes first: a run that fails halfway can still be cleaned up by the next one.
    const std::string stampText = stamp.str();
    if (!WriteWholeFile(root / kDemoCardStamp, stampText.data(), stampText.size())) {
        *error = "The file " + (root / kDemoCardStamp).string() + " cannot be written.";
        return false;
    }
    // The camera's factory settings: the values of the settings window's "default" button on
    // an otherwise zero image.
    CCorvaneConfig config(u"TARK-810");
    config.SetDefaults();
    if (!config.WriteConfig(root.string())) {
        *error = "The file " + (root / CCorvaneConfig::kSettingsFileName).string() +
                 " cannot be written.";
        return false;
    }
    for (PlannedFile file : plan) {
        file.spec.path = (root / file.relative).string();
        std::string why;
        if (!WriteDemoRecording(file.spec, &why)) {
            *error = file.relative + ": " + why;
            return false;
        }
    }
    if (result) {
        result->recordings = recordings;
        result->files = files;
    }
    return true;
}

bool WriteDemoUhdRecording(const DemoCardSpec& spec, const std::string& folder,
                           std::vector<std::string>* written, std::string* error) {
    std::string scratch;
    if (!error) {
        error = &scratch;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (PlannedFile file : PlanUhdRecording(spec, "")) {
        file.spec.path = (fs::path(folder) / file.relative).string();
        if (!WriteDemoRecording(file.spec, error)) {
            return false;
        }
        if (written) {
            written->push_back(file.spec.path);
        }
    }
    return true;
}
