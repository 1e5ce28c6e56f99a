#include "recordings/recording_trips.h"

#include <algorithm>

#include "recordings/file_name_bytes.h"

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

void CRecordingTrips::SetRules(const TripRules& rules, const MomentThresholds& thresholds) {
    rules_ = rules;
    thresholds_ = thresholds;
    statistics_.clear();
    Regroup();
}

void CRecordingTrips::SetRecordings(const QStringList& paths, const RecordingNameLayout& layout) {
    paths_ = paths;
    ++generation_;
    inputs_ = TripInputsFromNames(paths, layout);
    telemetry_.assign(inputs_.size(), RecordingTelemetry());
    read_.assign(inputs_.size(), false);
    statistics_.clear();
    Regroup();
}

void CRecordingTrips::Regroup() {
    trips_ = GroupIntoTrips(inputs_, rules_);
    tripOf_.assign(inputs_.size(), -1);
    memberOf_.assign(inputs_.size(), -1);
    for (size_t t = 0; t < trips_.size(); ++t) {
        for (size_t m = 0; m < trips_[t].members.size(); ++m) {
            const auto input = static_cast<size_t>(trips_[t].members[m].input);
            tripOf_[input] = static_cast<int>(t);
            memberOf_[input] = static_cast<int>(m);
        }
    }
}

int CRecordingTrips::TripOf(int recording) const {
    if (recording < 0 || recording >= static_cast<int>(tripOf_.size())) {
        return -1;
    }
    return tripOf_[static_cast<size_t>(recording)];
}

const TripMember* CRecordingTrips::MemberOf(int recording) const {
    const int trip = TripOf(recording);
    if (trip < 0) {
        return nullptr;
    }
    return &trips_[static_cast<size_t>(trip)]
                .members[static_cast<size_t>(memberOf_[static_cast<size_t>(recording)])];
}

std::optional<int64_t> CRecordingTrips::StartMs(int recording) const {
    const int trip = TripOf(recording);
    if (trip < 0 || !trips_[static_cast<size_t>(trip)].hasStart) {
        return std::nullopt;
    }
    return MemberOf(recording)->startMs;
}

std::optional<int64_t> CRecordingTrips::NameStartMs(int recording) const {
    if (recording < 0 || recording >= static_cast<int>(inputs_.size())) {
        return std::nullopt;
    }
    return inputs_[static_cast<size_t>(recording)].nameStartMs;
}

int64_t CRecordingTrips::DurationMs(int recording) const {
    const TripMember* member = MemberOf(recording);
    return member != nullptr ? member->durationMs : 0;
}

bool CRecordingTrips::DurationKnown(int recording) const {
    const TripMember* member = MemberOf(recording);
    return member != nullptr && member->durationKnown;
}

void CRecordingTrips::SetDuration(int recording, int64_t durationMs) {
    if (recording < 0 || recording >= RecordingCount() || durationMs <= 0) {
        return;
    }
    TripRecordingInput& input = inputs_[static_cast<size_t>(recording)];
    if (input.durationMs != durationMs) {
        input.durationMs = durationMs;
        Regroup();
    }
}

void CRecordingTrips::SetTelemetry(int recording, RecordingTelemetry telemetry, bool regroup) {
    if (recording < 0 || recording >= RecordingCount()) {
        return;
    }
    // What the telemetry says of the length is a guess to the second; a length the player
    // measured stays.
    TripRecordingInput& input = inputs_[static_cast<size_t>(recording)];
    RefineTripInput(&input, telemetry);
    telemetry_[static_cast<size_t>(recording)] = std::move(telemetry);
    read_[static_cast<size_t>(recording)] = true;  // with or without lines: not asked for again
    if (regroup) {
        Regroup();
    }
}

bool CRecordingTrips::Adopt(CRecordingTrips&& worker) {
    if (worker.generation_ != generation_ || worker.inputs_.size() != inputs_.size()) {
        return false;
    }
    for (size_t i = 0; i < inputs_.size(); ++i) {
        if (worker.read_[i] && !read_[i]) {
            const int64_t measured = inputs_[i].durationMs;
            inputs_[i] = worker.inputs_[i];
            if (measured > 0) {
                inputs_[i].durationMs = measured;
            }
            telemetry_[i] = std::move(worker.telemetry_[i]);
            read_[i] = true;
        }
    }
    for (auto& [key, statistics] : worker.statistics_) {
        statistics_.insert_or_assign(key, std::move(statistics));
    }
    Regroup();
    return true;
}

const RecordingTelemetry* CRecordingTrips::Telemetry(int recording) const {
    if (recording < 0 || recording >= RecordingCount() || !read_[static_cast<size_t>(recording)]) {
        return nullptr;
    }
    return &telemetry_[static_cast<size_t>(recording)];
}

std::vector<int> CRecordingTrips::UnreadMembers(int trip) const {
    std::vector<int> unread;
    if (trip < 0 || trip >= static_cast<int>(trips_.size())) {
        return unread;
    }
    auto add = [&](int recording) {
        if (recording >= 0 && recording < RecordingCount() &&
            !read_[static_cast<size_t>(recording)] &&
            std::find(unread.begin(), unread.end(), recording) == unread.end()) {
            unread.push_back(recording);
        }
    };
    for (const TripMember& member : trips_[static_cast<size_t>(trip)].members) {
        add(member.input);
    }
    // The list's neighbours too: a camera clock that jumped puts a recording of the drive
    // apart by its name, and only its fix brings it back.
    for (const TripMember& member : trips_[static_cast<size_t>(trip)].members) {
        add(member.input - 1);
        add(member.input + 1);
    }
    return unread;
}

std::vector<const RecordingTelemetry*> CRecordingTrips::MemberTelemetry(int trip) const {
    if (trip < 0 || trip >= static_cast<int>(trips_.size())) {
        return {};
    }
    return ::MemberTelemetry(trips_[static_cast<size_t>(trip)], telemetry_);
}

std::vector<int> CRecordingTrips::MembersKey(int trip) const {
    std::vector<int> key;
    for (const TripMember& member : trips_[static_cast<size_t>(trip)].members) {
        key.push_back(member.input);
    }
    std::sort(key.begin(), key.end());
    return key;
}

void CRecordingTrips::SetStatistics(int trip, TripStatistics statistics) {
    if (trip >= 0 && trip < static_cast<int>(trips_.size())) {
        statistics_[MembersKey(trip)] = std::move(statistics);
    }
}

const TripStatistics* CRecordingTrips::Statistics(int trip) const {
    if (trip < 0 || trip >= static_cast<int>(trips_.size())) {
        return nullptr;
    }
    const auto found = statistics_.find(MembersKey(trip));
    return found != statistics_.end() ? &found->second : nullptr;
}

bool CompleteTripOf(CRecordingTrips* trips, int recording, const TelemetryLineSource& source,
                    const std::atomic<bool>* cancel) {
    // Every round reads at least one recording more, so the rounds end.
    for (;;) {
        const std::vector<int> unread = trips->UnreadMembers(trips->TripOf(recording));
        if (unread.empty()) {
            break;
        }
        for (int member : unread) {
            if (cancel != nullptr && cancel->load()) {
                return false;
            }
            const std::string path = PathBytes(trips->Paths().at(member));
            RecordingTelemetry telemetry = ReadRecordingTelemetry(source, path, cancel);
            if (cancel != nullptr && cancel->load()) {
                return false;  // a read cut short is no reading of the recording
            }
            trips->SetTelemetry(member, std::move(telemetry), false);
        }
        trips->Regroup();
    }
    if (cancel != nullptr && cancel->load()) {
        return false;
    }
    const int trip = trips->TripOf(recording);
    if (trip < 0) {
        return true;
    }
    trips->SetStatistics(trip, ComputeTripStatistics(trips->Trips()[static_cast<size_t>(trip)],
                                                     trips->MemberTelemetry(trip),
                                                     trips->Thresholds(), trips->Rules().gapMs));
    return true;
}
