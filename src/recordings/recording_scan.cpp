#include "recordings/recording_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QQueue>
#include <QSet>
#include <algorithm>
#include <string>
#include <vector>

#include "recordings/file_name_bytes.h"

namespace {

// The names of a folder's entries as the file system holds them, in byte order; empty when
// the folder cannot be read.
std::vector<std::string> EntryNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

enum class EntryKind { kFolder, kFile, kOther };

// Folders are walked only as themselves: a link to a folder is not followed, so a link back
// up the tree cannot make the walk endless. A link counts as what it leads to, and one that
// leads nowhere (or round in a loop) as nothing. Pipes, sockets and devices are no recordings:
// opening a pipe to read it waits for a writer for ever.
EntryKind KindOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return EntryKind::kOther;
    }
    if (S_ISDIR(info.st_mode)) {
        return EntryKind::kFolder;
    }
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
        return EntryKind::kOther;
    }
    return S_ISREG(info.st_mode) ? EntryKind::kFile : EntryKind::kOther;
}

}  // namespace

CSortStringArray ScanForRecordings(const QString& folder, const QString& videoExt,
                                   RecordingNameLayout layout) {
    CSortStringArray found;
    if (videoExt.isEmpty()) {
        // Without the extension text every file would count as a recording.
        return found;
    }
    QQueue<std::string> queue;
    queue.enqueue(PathBytes(folder));
    QSet<QString> taken;  // paths found, without regard to letter case
    while (!queue.isEmpty()) {
        const std::string current = queue.dequeue();
        const std::string prefix =
            current.empty() || current.back() != '/' ? current + '/' : current;
        struct Candidate {
            QString path;
            QString folded;  // the path without regard to letter case
            bool exact;      // written as the camera writes it
        };
        std::vector<Candidate> recordings;
        for (const std::string& name : EntryNames(current)) {
            const std::string bytes = prefix + name;
            const EntryKind kind = KindOf(bytes);
            if (kind == EntryKind::kFolder) {
                queue.enqueue(bytes);
                continue;
            }
            if (kind != EntryKind::kFile) {
                continue;
            }
            const QString path = PathFromBytes(bytes);
            layout.ParsePath(path);
            if (!layout.fileName.contains(videoExt, Qt::CaseInsensitive) ||
                !layout.IsCameraChannel()) {
                continue;
            }
            recordings.push_back(
                {path, path.toCaseFolded(), layout.fileName.contains(videoExt, Qt::CaseSensitive)});
        }
        // A card's file system does not tell letter cases apart, so paths that differ only in
        // case are one recording (copied onto a disk that does tell them apart): the one whose
        // name is written as the camera writes it, else the first in the walk (folders in
        // byte order, so the camera's upper-case folders come first).
        std::stable_sort(recordings.begin(), recordings.end(),
                         [](const Candidate& a, const Candidate& b) {
                             if (a.folded != b.folded) {
                                 return a.folded < b.folded;
                             }
                             return a.exact && !b.exact;
                         });
        for (size_t i = 0; i < recordings.size(); ++i) {
            if (!taken.contains(recordings[i].folded)) {
                taken.insert(recordings[i].folded);
                found.append(recordings[i].path);
            }
        }
    }
    return found;
}

RecordingRow MakeRecordingRow(const QString& path, int index, RecordingNameLayout& layout) {
    layout.ParsePath(path.toUpper());
    RecordingRow row;
    row.index = index;
    row.kindIndex = layout.KindIndex();
    row.kindLetter = KindLetter(row.kindIndex);
    row.displayDate = layout.DisplayDate();
    // Bytes of a name that are no text are shown as such; the path keeps them for opening.
    row.upperName = ShownPath(layout.fileName);
    return row;
}

QVector<RecordingRow> ListFoundRecordings(CSortStringArray& found, bool eventsOnly,
                                          RecordingNameLayout& layout) {
    found.Sort();
    QVector<RecordingRow> rows;
    for (int i = 0; i < found.size(); ++i) {
        RecordingRow row = MakeRecordingRow(found.at(i), i, layout);
        if (eventsOnly && row.kindIndex == 0) {
            continue;
        }
        rows.append(row);
    }
    return rows;
}
