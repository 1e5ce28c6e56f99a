/*
 * Gathers what an export needs to know about the recordings of one clip segment before it builds
 * anything. The front recording must pass every check or the call fails; the rear picture is
 * optional and comes from its own file or else from a second track of the front one.
 */
#include "export/piece_sources.h"

#include "export/export_paths.h"
#include "export/recording_streams.h"

bool ProbePieceSources(const ClipSegment& segment, PieceSources* piece, std::string* error) {
    ::stat(segment.front.c_str(), &piece->probed);
    // The range is tested first, so an empty or negative one fails without waiting for a probe.
    if (segment.outMs <= segment.inMs || segment.inMs < 0 ||
        !CRecordingSource::Probe(segment.front, kRecordingProbeTimeoutMs, &piece->front)) {
        *error = "\"" + segment.front + "\" cannot be read as a recording.";
        return false;
    }
    piece->frontVideo = StreamNamed(piece->front, "Video 1");
    if (piece->frontVideo == nullptr || !VideoFormatOf(*piece->frontVideo)) {
        *error = "\"" + segment.front + "\" holds no picture the export can decode.";
        return false;
    }
    if (IsFile(segment.rear) &&
        CRecordingSource::Probe(segment.rear, kRecordingProbeTimeoutMs, &piece->rear)) {
        const RecordingStream* video = StreamNamed(piece->rear, "Video 1");
        if (video != nullptr && VideoFormatOf(*video)) {
            piece->rearFile = segment.rear;
            piece->rearVideo = video;
            piece->rearOutput = "Video 1";
        }
    }
    // Also reached when a rear file exists but could not be used; the front's second track then
    // stands in and rearFile stays empty.
    if (piece->rearVideo == nullptr) {
        const RecordingStream* second = StreamNamed(piece->front, "Video 2");
        if (second != nullptr && VideoFormatOf(*second)) {
            piece->rearVideo = second;
            piece->rearOutput = "Video 2";
        }
    }
    piece->sound =
        piece->front.sound == RecordingSound::kAac || piece->front.sound == RecordingSound::kPcm;
    piece->telemetry.Load(segment.front);
    return true;
}
