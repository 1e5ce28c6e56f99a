/*
 * Gathers what is known about recordings and about the volume they lie on. ListCardRecordings()
 * walks a folder tree and gives each regular file to ClassifyRecordingFile(), which takes kind,
 * channel and date from the path and the size from the file system. InspectRecording() goes into
 * one recording's content for its telemetry and video tracks and says whether it could be read.
 * CardVolumeOf() finds the mount that holds a folder and the names udev gives its device. The
 * functions share no state, so they can be called in any order.
 */
#include "archive_cards/archive_card_files.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "archive/archive_file_copier.h"
#include "archive/folder_entries.h"
#include "card/mount_info.h"
#include "card/sysfs_value.h"
#include "export/clip_file_index.h"
#include "foundation/settings_backend.h"
#include "foundation/text_codec.h"
#include "recordings/file_name_bytes.h"
#include "telemetry/telemetry_file_lines.h"
#include "trips/recording_telemetry.h"

namespace {

// The parameter is an unsigned char because tolower() is undefined for negative values, which
// bytes above 127 in a UTF-8 name can be as plain char.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// `relative` is empty at the root and otherwise starts with a slash, so `root + relative` is a
// full path while `child` is the path as seen from the card.
void Walk(const ViewerNaming& naming, const std::string& root, const std::string& relative,
          std::vector<CardFile>* files) {
    for (const std::string& name : SortedEntryNames(root + relative)) {
        const std::string child = relative + "/" + name;
        struct stat info {};
        // lstat() does not follow links, so a symbolic link is neither folder nor file here and is
        // passed over; following one could leave the card or go round in a loop. An entry that
        // cannot be examined is skipped without ending the walk.
        if (::lstat((root + child).c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            Walk(naming, root, child, files);
        } else if (S_ISREG(info.st_mode)) {
            if (auto file = ClassifyRecordingFile(naming, root + child, child)) {
                files->push_back(*file);
            }
        }
    }
}

// The link in a /dev/disk/by-* folder that leads to `device`, decoded.
std::string UdevNameOf(const std::string& folder, const std::string& device) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return {};
    }
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The entries are links, so each is resolved before comparing, and `device` has to be a
        // resolved path too.
        if (name != "." && name != ".." && RealPath(folder + "/" + name) == device) {
            found = DecodeUdevName(name);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

// `path` is where the file is examined, `shownPath` is what its kind, channel and date are read
// from. They may differ, as in Walk(), where the shown path starts at the card's root.
std::optional<CardFile> ClassifyRecordingFile(const ViewerNaming& naming, const std::string& path,
                                              const std::string& shownPath) {
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole text is the name.
    const std::string name = shownPath.substr(shownPath.rfind('/') + 1);
    const std::string ext = Lower(naming.videoExt.toStdString());
    // An empty extension would be found in every name, so it is refused first. The match ignores
    // case and may lie anywhere in the name.
    if (ext.empty() || Lower(name).find(ext) == std::string::npos || IsArchiveTemporaryName(name)) {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // Parsing leaves its results in the layout, so a copy is used and `naming` stays as it was.
    RecordingNameLayout layout = naming.layout;
    const QString shown = PathFromBytes(shownPath);
    layout.ParsePath(shown.toUpper());
    CardFile file;
    file.path = path;
    file.name = name;
    file.size = static_cast<uint64_t>(info.st_size);
    switch (layout.KindIndex()) {
        case 1:
            file.kind = RecordingKind::kEvent;
            break;
        case 2:
            file.kind = RecordingKind::kParking;
            break;
        default:
            file.kind = RecordingKind::kNormal;
    }
    file.channel = layout.IsRearFile() ? RecordingChannel::kRear : RecordingChannel::kFront;
    file.recordingKey = name;
    // The part that tells front from rear is starred out, so both files of a recording share a
    // key: with position 3 and length 1, "abcFx" and "abcRx" both give "abc*x". A name too short
    // for that part keeps its full name as key.
    if (layout.rearLen > 0 && layout.rearPos >= 0 &&
        static_cast<size_t>(layout.rearPos) + static_cast<size_t>(layout.rearLen) <= name.size()) {
        file.recordingKey.replace(static_cast<size_t>(layout.rearPos),
                                  static_cast<size_t>(layout.rearLen),
                                  static_cast<size_t>(layout.rearLen), '*');
    }
    // Parsed again from the path as written, for time and date. Kind and channel come from the
    // upper-cased path, so they have to be read before this line.
    layout.ParsePath(shown);
    file.startSeconds = layout.StartSeconds();
    const std::string date = layout.DateText().toStdString();  // yyyy-mm-dd
    // "2024-03-09" gives 2024, 3 and 9. Parts without digits become 0, which the range check below
    // turns down.
    if (date.size() == 10) {
        file.year = std::atoi(date.substr(0, 4).c_str());
        file.month = std::atoi(date.substr(5, 2).c_str());
        file.day = std::atoi(date.substr(8, 2).c_str());
    }
    if (file.year <= 0 || file.month < 1 || file.month > 12 || file.day < 1 || file.day > 31) {
        // No date in the name: the day the file was last written.
        std::tm local{};
        const time_t written = info.st_mtime;
        localtime_r(&written, &local);
        // tm_year counts from 1900 and tm_mon from 0, while the file's month runs from 1 to 12.
        file.year = local.tm_year + 1900;
        file.month = local.tm_mon + 1;
        file.day = local.tm_mday;
    }
    return file;
}

std::vector<CardFile> ListCardRecordings(const ViewerNaming& naming, const std::string& card) {
    std::vector<CardFile> files;
    // Walk() puts a slash before each name, so trailing ones are taken off here.
    std::string root = card;
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    Walk(naming, root, "", &files);
    return files;
}

RecordingFacts InspectRecording(const std::string& path) {
    RecordingFacts facts;
    CTelemetryTrackReader::ReadFailure failure;
    // The reader is wrapped so that the reason for a failed read reaches `failure`, which the
    // telemetry result is then checked against.
    const RecordingTelemetry telemetry = ReadRecordingTelemetry(
        [&failure](const std::string& file, const TelemetryLineSink& sink) {
            return ReadTelemetryFileLinesWithFailure(file, sink, &failure);
        },
        path);
    // A failed read is tested first, so that it is not reported as a missing telemetry track. The
    // facts below are filled in even after a problem, from whatever was read.
    if (failure) {
        facts.readable = false;
        facts.problem = "The recording could not be read back from the archive.";
    } else if (!telemetry.read) {
        facts.readable = false;
        facts.problem = "The recording has no readable telemetry track.";
    } else if (telemetry.cut) {
        facts.readable = false;
        facts.problem = "The recording's telemetry track is longer than a recording can be.";
    }
    facts.lengthMs = TelemetrySpanMs(telemetry);
    facts.gpsStartMs = GpsStartMs(telemetry);
    // The camera's channels in this file: its video tracks (a front file may hold the rear).
    if (const std::optional<ClipFileIndex> movie = ReadClipFileIndex(path)) {
        for (const ClipTrackIndex& track : movie->tracks) {
            // A file with front and rear pictures counts 2; tracks of other kinds, such as sound,
            // add nothing.
            facts.channels += track.handler == "vide" ? 1 : 0;
        }
    } else if (facts.readable) {
        // A telemetry problem found above keeps its sentence; the index is blamed when nothing
        // else was wrong.
        facts.readable = false;
        facts.problem = "The recording's movie index cannot be read.";
    }
    for (const CGps& fix : telemetry.fixes) {
        facts.track.push_back({NmeaToDegrees(fix.latitude / 100.0),
                               NmeaToDegrees(fix.longitude / 100.0), fix.timeMs});
    }
    return facts;
}

// Sets just the telemetry reader and leaves the other settings at their defaults.
ArchiveTripSettings ArchiveTripsFromTelemetry() {
    ArchiveTripSettings trips;
    trips.telemetry = [](const std::string& path, const TelemetryLineSink& sink) {
        return ReadTelemetryFileLines(path, sink);
    };
    return trips;
}

CardIdentity CardVolumeOf(const std::string& folder) {
    CardIdentity card;
    const std::string real = RealPath(folder);
    // The kernel's list of the mounts this process sees. It is read to its end, since files in
    // /proc report a size of 0.
    std::ifstream in("/proc/self/mountinfo");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const MountInfoEntry* best = nullptr;
    const std::vector<MountInfoEntry> mounts = ParseMountInfo(text);
    for (const MountInfoEntry& mount : mounts) {
        const std::string& point = mount.mountPoint;
        // The slash test keeps "/media/card2" from counting as inside "/media/card". The root
        // needs its own case, because in "/media" the character after "/" is no slash.
        const bool inside = real == point || point == "/" ||
                            (real.compare(0, point.size(), point) == 0 &&
                             real.size() > point.size() && real[point.size()] == '/');
        // The longest mount point is the closest one around the folder. At equal length the later
        // entry wins, as a later mount on the same point covers the earlier one.
        if (inside && (best == nullptr || point.size() >= best->mountPoint.size())) {
            best = &mount;
        }
    }
    // Mounts without a device node, such as tmpfs or a network share, have no udev names, so the
    // identity stays empty.
    if (best == nullptr || best->source.rfind("/dev/", 0) != 0) {
        return card;
    }
    // The source may itself be a link, as under /dev/mapper; resolving it makes it comparable with
    // the link targets in UdevNameOf().
    const std::string device = RealPath(best->source);
    card.serial = UdevNameOf("/dev/disk/by-uuid", device);
    card.label = UdevNameOf("/dev/disk/by-label", device);
    return card;
}
