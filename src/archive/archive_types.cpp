/*
 * Translates recording kinds to words and back. RecordingKindFromName() compares with what
 * RecordingKindName() gives, so the two agree; a kind added to the enum must also join its list.
 */
#include "archive/archive_types.h"

const char* RecordingKindName(RecordingKind kind) {
    switch (kind) {
        case RecordingKind::kEvent:
            return "event";
        case RecordingKind::kParking:
            return "parking";
        case RecordingKind::kNormal:
            break;
    }
    return "normal";
}

std::optional<RecordingKind> RecordingKindFromName(const std::string& name) {
    for (RecordingKind kind :
         {RecordingKind::kNormal, RecordingKind::kEvent, RecordingKind::kParking}) {
        if (name == RecordingKindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}
