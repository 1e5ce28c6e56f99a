#include "recordings/recording_trips.h"

std::vector<TripRecordingInput> TripInputsFromNames(const QStringList& paths,
                                                    const RecordingNameLayout& layout) {
    std::vector<TripRecordingInput> inputs;
    inputs.reserve(static_cast<size_t>(paths.size()));
    for (const QString& path : paths) {
        TripRecordingInput input;
        input.kind = layout.KindOfPath(path);
        // Digits read the same in either case.
        const QStringView name = QStringView(path).mid(path.lastIndexOf(u'/') + 1);
        if (const std::optional<int64_t> seconds = layout.StartSecondsOf(name)) {
            input.nameStartMs = *seconds * 1000;
        }
        inputs.push_back(input);
    }
    return inputs;
}

void RefineTripInput(TripRecordingInput* input, const RecordingTelemetry& telemetry) {
    if (const std::optional<int64_t> start = GpsStartMs(telemetry)) {
        input->gpsStartMs = start;
    }
    if (input->durationMs <= 0) {
        input->durationMs = TelemetrySpanMs(telemetry);
    }
}

std::vector<const RecordingTelemetry*> MemberTelemetry(
    const Trip& trip, const std::vector<RecordingTelemetry>& byInput) {
    std::vector<const RecordingTelemetry*> members;
    for (const TripMember& member : trip.members) {
        const auto i = static_cast<size_t>(member.input);
        members.push_back(i < byInput.size() && byInput[i].read ? &byInput[i] : nullptr);
    }
    return members;
}
