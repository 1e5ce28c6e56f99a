#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/track_simplify.h"

// What a recording is, as the camera's folders say.
enum class RecordingKind { kNormal, kEvent, kParking };

// "normal", "event", "parking".
const char* RecordingKindName(RecordingKind kind);
std::optional<RecordingKind> RecordingKindFromName(const std::string& name);

enum class RecordingChannel { kFront, kRear };

// One recording file as the caller found it on a card (or in the archive when it is rebuilt):
// the caller reads the camera's naming, so the archive needs no knowledge of it.
struct CardFile {
    std::string path;  // where it is read from
    std::string name;  // the camera's file name, kept in the archive
    RecordingKind kind = RecordingKind::kNormal;
    RecordingChannel channel = RecordingChannel::kFront;
    // The same for the front and the rear file of one recording (the name with its channel
    // marker left out), so the rear goes where its front went.
    std::string recordingKey;
    // The day the camera named the recording by; 0 when the name carries none (the caller then
    // gives the file's own date).
    int year = 0;
    int month = 0;
    int day = 0;
    std::optional<int64_t> startSeconds;  // local wall-clock start as seconds since 1970
    uint64_t size = 0;
};

// The volume a card's recordings were read from.
struct CardIdentity {
    std::string serial;  // file system serial (UUID), empty when unknown
    std::string label;
};

// What reading a recording's contents found; filled by the caller's inspector.
struct RecordingFacts {
    bool readable = true;
    std::string problem;  // one sentence when not readable
    int64_t lengthMs = 0;
    int channels = 0;               // video channels in this file; 0 when unknown
    std::vector<TrackPoint> track;  // the valid fixes in order; empty without GPS
    // The start by the first valid fix that carries a date, in ms since 1970 UTC.
    std::optional<int64_t> gpsStartMs;
};

// One recording file the archive holds.
struct ArchivedRecording {
    std::string relativePath;  // below the archive folder, with "/"
    std::string name;          // the camera's name
    RecordingKind kind = RecordingKind::kNormal;
    RecordingChannel channel = RecordingChannel::kFront;
    std::optional<int64_t> startSeconds;
    int64_t lengthMs = 0;
    uint64_t size = 0;
    std::string sha256;  // lower-case hex
    int channels = 0;
    std::string damage;  // empty when the recording reads; else why it does not
    std::optional<int64_t> gpsStartMs;
    std::string importId;
    CardIdentity card;
    // The user asked to keep it: retention never deletes it.
    bool kept = false;
    // As read from the index: whether its track holds a fix (written by `track`).
    bool hasTrack = false;
    // Simplified. Written with the entry; the index hands it out by TrackOf(), not with every
    // entry.
    std::vector<TrackPoint> track;
};
