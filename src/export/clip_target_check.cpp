#include "export/clip_target_check.h"

#include <sys/stat.h>

#include "export/export_paths.h"
#include "export/recording_streams.h"
#include "playback/recording_source.h"

namespace {

// Whether `path` is a recording in one of the card's folders, which no clip replaces.
bool IsCardRecording(const std::string& path, const ClipPlan& plan) {
    // The card keeps its normal, event and parking recordings in folders side by side: the
    // folders of the clip's recordings and those beside them are the card's.
    const std::string folder = FolderOf(path);
    bool inCard = false;
    for (const ClipSegment& segment : plan.segments) {
        for (const std::string& recording : {segment.front, segment.rear}) {
            if (!recording.empty() && (SameFile(FolderOf(recording), folder) ||
                                       SameFile(FolderOf(recording) + "/..", folder + "/.."))) {
                inCard = true;
            }
        }
    }
    if (!inCard) {
        return false;
    }
    // A recording is what the viewer would play there: a file with a picture.
    RecordingLayout layout;
    return CRecordingSource::Probe(path, kRecordingProbeTimeoutMs, &layout) &&
           layout.videoCount > 0;
}

}  // namespace

std::string CheckClipTarget(const std::string& out, bool overwrite, const ClipPlan& plan) {
    if (out.empty() || out.back() == '/') {
        return "No file name was given for the clip.";
    }
    struct stat info {};
    if (::stat(out.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            return "\"" + out + "\" is not a file.";
        }
        for (const ClipSegment& segment : plan.segments) {
            if (SameFile(out, segment.front) ||
                (!segment.rear.empty() && SameFile(out, segment.rear))) {
                return "\"" + out + "\" is one of the recordings of the clip.";
            }
        }
        if (IsCardRecording(out, plan)) {
            return "\"" + out +
                   "\" is a recording of the card's folders; a clip never replaces one.";
        }
        if (!overwrite) {
            return "\"" + out + "\" exists already.";
        }
    }
    return {};
}
