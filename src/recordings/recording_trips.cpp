/*
 * Keeps a list of recordings grouped into trips while their GPS starts, lengths and telemetry
 * become known piece by piece. A recording is known by its position in the list, and the inputs,
 * telemetry, read flags and trip indexes are parallel arrays over that position. File names give
 * the first inputs; telemetry and the player's lengths refine them, and GroupIntoTrips turns them
 * into trips. A new length regroups only a stretch cut at wide enough gaps, found through a max
 * tree of end times, and falls back to a full Regroup. CompleteTripOf reads what one trip lacks on
 * a copy of the object, and Adopt merges that copy back if the list is still the same.
 */
#include "recordings/recording_trips.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "recordings/file_name_bytes.h"

// The input at position i belongs to the path at position i; the trips refer to recordings by this
// number, so no path may be skipped, even one whose name gives no start.
std::vector<TripRecordingInput> TripInputsFromNames(const QStringList& paths,
                                                    const RecordingNameLayout& layout) {
    std::vector<TripRecordingInput> inputs;
    inputs.reserve(static_cast<size_t>(paths.size()));
    for (const QString& path : paths) {
        TripRecordingInput input;
        input.kind = layout.KindOfPath(path);
        // Digits read the same in either case.
        const QStringView name = QStringView(path).mid(path.lastIndexOf(u'/') + 1);
        // The layout counts in seconds, the trips in milliseconds: 1000 s becomes 1000000 ms. A
        // name without a time of day leaves the start unset.
        if (const std::optional<int64_t> seconds = layout.StartSecondsOf(name)) {
            input.nameStartMs = *seconds * 1000;
        }
        inputs.push_back(input);
    }
    return inputs;
}

// A GPS start replaces an earlier one, but telemetry without one leaves the input's start alone.
// The length is filled in only while it is still 0 or less.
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
        // A negative input becomes a huge number by the cast, so the one bound check below turns
        // it away too. The pointers lead into the caller's table and last only as long as its
        // elements stay in place.
        const auto i = static_cast<size_t>(member.input);
        members.push_back(i < byInput.size() && byInput[i].read ? &byInput[i] : nullptr);
    }
    return members;
}

// The stored figures were computed under the old thresholds and gap, so they are dropped even for
// trips that keep their recordings.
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
    // The tables are replaced together to keep one entry per recording; the read flags start
    // false, so nothing read for the former list is taken for this one.
    telemetry_.assign(inputs_.size(), RecordingTelemetry());
    read_.assign(inputs_.size(), false);
    statistics_.clear();
    Regroup();
}

// The order matters: IndexByStart looks members up through tripOf_ and memberOf_, which IndexTrips
// has to fill first. The figures are not cleared, because they are stored by a trip's recordings
// and are found again if the same recordings stay together.
void CRecordingTrips::Regroup() {
    trips_ = GroupIntoTrips(inputs_, rules_);
    tripOf_.assign(inputs_.size(), -1);
    memberOf_.assign(inputs_.size(), -1);
    IndexTrips(0);
    IndexByStart();
}

// Entries of trips before `firstTrip` are left alone, so this suits a change that renumbers only
// the trips from there on.
void CRecordingTrips::IndexTrips(size_t firstTrip) {
    for (size_t t = firstTrip; t < trips_.size(); ++t) {
        for (size_t m = 0; m < trips_[t].members.size(); ++m) {
            const auto input = static_cast<size_t>(trips_[t].members[m].input);
            tripOf_[input] = static_cast<int>(t);
            memberOf_[input] = static_cast<int>(m);
        }
    }
}

// Builds the order by start and the tree of ends over it. With n recordings the leaves are at n to
// 2n-1, and node i holds the later end of nodes 2i and 2i+1; slot 0 is not used. For n = 3 the
// leaves are 3, 4 and 5, node 2 covers 4 and 5, and node 1 covers 2 and 3.
void CRecordingTrips::IndexByStart() {
    std::vector<std::pair<int64_t, int>> starts;
    starts.reserve(inputs_.size());
    for (const Trip& trip : trips_) {
        if (trip.hasStart) {
            for (const TripMember& member : trip.members) {
                starts.emplace_back(member.startMs, member.input);
            }
        }
    }
    // The trips come by start and so do their members: the order is mostly there already.
    if (!std::is_sorted(starts.begin(), starts.end())) {
        // Pairs compare by start, then by list position, which gives equal starts their list
        // order.
        std::sort(starts.begin(), starts.end());
    }
    byStart_.resize(starts.size());
    startPlace_.assign(inputs_.size(), -1);
    endTree_.assign(2 * starts.size(), 0);
    for (size_t i = 0; i < starts.size(); ++i) {
        byStart_[i] = starts[i].second;
        startPlace_[static_cast<size_t>(starts[i].second)] = static_cast<int>(i);
        endTree_[starts.size() + i] = MemberOf(starts[i].second)->EndMs();
    }
    // Runs from n-1 down to 1, so children are ready before their parent. With no or one recording
    // the test fails at once and there is no inner node to fill.
    for (size_t i = starts.size(); i-- > 1;) {
        endTree_[i] = std::max(endTree_[2 * i], endTree_[2 * i + 1]);
    }
}

// Sets one leaf and recomputes its ancestors up to node 1; halving 1 gives 0, which ends the loop.
void CRecordingTrips::SetEndAt(size_t position, int64_t endMs) {
    size_t i = byStart_.size() + position;
    endTree_[i] = endMs;
    for (i /= 2; i >= 1; i /= 2) {
        endTree_[i] = std::max(endTree_[2 * i], endTree_[2 * i + 1]);
    }
}

// The latest end among the places 0 to position-1, gathered from whole subtrees while both bounds
// climb. With n = 4 and position 3 the bounds are 4 and 7: leaf 6 is taken, then at 2 and 3 node
// 2, which covers leaves 4 and 5. An empty range gives INT64_MIN.
int64_t CRecordingTrips::LatestEndBefore(size_t position) const {
    int64_t latest = INT64_MIN;
    for (size_t lo = byStart_.size(), hi = byStart_.size() + position; lo < hi; lo /= 2, hi /= 2) {
        if (lo & 1) {
            latest = std::max(latest, endTree_[lo++]);
        }
        if (hi & 1) {
            latest = std::max(latest, endTree_[--hi]);
        }
    }
    return latest;
}

// True where a cut before `position` separates no trip. Both ends of the order count as clear,
// which stops the searches in RegroupAround; position 0 also must not reach the subtraction, where
// INT64_MIN would overflow. A distance equal to the gap still joins: with a gap of 60000 and a
// latest end of 100000, a start at 160000 is not clear, one at 160001 is.
bool CRecordingTrips::StartsClear(size_t position) const {
    if (position == 0 || position >= byStart_.size()) {
        return true;
    }
    const int64_t start = MemberOf(byStart_[position])->startMs;
    return start - LatestEndBefore(position) > rules_.gapMs;
}

// Brings the trips up to date after one length changed. The new length must already be in inputs_,
// while trips_ still holds the old one, since both are needed here. False means the caller has to
// run a full Regroup.
bool CRecordingTrips::RegroupAround(int recording) {
    const int place = startPlace_[static_cast<size_t>(recording)];
    const int trip = TripOf(recording);
    if (trip < 0 || rules_.gapMs < 0) {
        return false;
    }
    const int64_t durationMs = inputs_[static_cast<size_t>(recording)].durationMs;
    if (place < 0) {
        // A recording nobody can place in time is a trip of its own.
        Trip& alone = trips_[static_cast<size_t>(trip)];
        // Without a start the end is counted from zero, so it equals the length. No other trip is
        // touched and the indexes stay valid.
        alone.members.front().durationMs = durationMs;
        alone.members.front().durationKnown = true;
        alone.endMs = durationMs;
        return true;
    }
    // Where nothing before a recording reaches within the gap of its start, neither the drive
    // nor a parking recording joins across it. The bounds have to hold for the old end as for
    // the new one, so that the old trips between them are the ones that are replaced.
    const auto at = static_cast<size_t>(place);
    const int64_t startMs = MemberOf(recording)->startMs;
    const int64_t newEnd = startMs + durationMs;
    // The later of both ends stands in the tree during the search. Say a recording starts at 0 and
    // shrinks from 180000 to 60000, the gap is 60000 and the next one starts at 200000: by the new
    // end alone the next start would look clear, and the cut would split the old trip they share.
    SetEndAt(at, std::max(MemberOf(recording)->EndMs(), newEnd));
    size_t first = at;
    while (!StartsClear(first)) {
        --first;
    }
    size_t last = at + 1;
    while (!StartsClear(last)) {
        ++last;
    }
    // The search is over, so the tree gets the true end; later searches rely on it.
    SetEndAt(at, newEnd);

    // The recordings in between, grouped by the same rules with the starts and lengths they
    // have already resolved to.
    std::vector<TripRecordingInput> span;
    span.reserve(last - first);
    size_t firstTrip = SIZE_MAX;
    size_t lastTrip = 0;
    for (size_t p = first; p < last; ++p) {
        const int input = byStart_[p];
        const TripMember& member = *MemberOf(input);
        TripRecordingInput in;
        in.kind = member.kind;
        // The resolved start goes in as if GPS had given it, so the grouping need not work it out
        // from the name again.
        in.gpsStartMs = member.startMs;
        in.durationMs = input == recording ? durationMs : member.durationMs;
        span.push_back(in);
        firstTrip = std::min(firstTrip, static_cast<size_t>(TripOf(input)));
        lastTrip = std::max(lastTrip, static_cast<size_t>(TripOf(input)));
    }
    size_t replaced = 0;
    // The recordings of the span all belong to these old trips, so equal counts mean that the
    // trips hold exactly the span and can be replaced whole.
    for (size_t t = firstTrip; t <= lastTrip; ++t) {
        replaced += trips_[t].members.size();
    }
    if (replaced != span.size()) {
        return false;  // the old trips reach past the bounds: no place to cut
    }
    std::vector<Trip> grouped = GroupIntoTrips(span, rules_);
    for (Trip& t : grouped) {
        for (TripMember& member : t.members) {
            // The grouping numbered its members by their place in the span; with `first` 5, member
            // 2 is the recording at byStart_[7]. The span carried resolved lengths, so whether a
            // length is really known is taken from inputs_, and only after the number has been
            // translated.
            member.input = byStart_[first + static_cast<size_t>(member.input)];
            member.durationKnown = inputs_[static_cast<size_t>(member.input)].durationMs > 0;
        }
    }
    const size_t oldCount = lastTrip + 1 - firstTrip;
    const auto from = trips_.begin() + static_cast<std::ptrdiff_t>(firstTrip);
    // With as many trips as before, later trips keep their numbers and only the replaced ones need
    // indexing.
    if (grouped.size() == oldCount) {
        std::move(grouped.begin(), grouped.end(), from);
        for (size_t t = firstTrip; t <= lastTrip; ++t) {
            for (size_t m = 0; m < trips_[t].members.size(); ++m) {
                const auto input = static_cast<size_t>(trips_[t].members[m].input);
                tripOf_[input] = static_cast<int>(t);
                memberOf_[input] = static_cast<int>(m);
            }
        }
    } else {
        trips_.erase(from, from + static_cast<std::ptrdiff_t>(oldCount));
        // The erase made `from` invalid, so the place is worked out from begin() again.
        trips_.insert(trips_.begin() + static_cast<std::ptrdiff_t>(firstTrip),
                      std::make_move_iterator(grouped.begin()),
                      std::make_move_iterator(grouped.end()));
        IndexTrips(firstTrip);  // the trips after them move up or down
    }
    return true;
}

int CRecordingTrips::TripOf(int recording) const {
    if (recording < 0 || recording >= static_cast<int>(tripOf_.size())) {
        return -1;
    }
    return tripOf_[static_cast<size_t>(recording)];
}

// The pointer leads into trips_ and does not outlast the next regrouping.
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

// Read from the input, not the trip, so it stays the camera's own time even where GPS gave the
// recording another start.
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

// A length of 0 or less counts as unknown and is ignored, and repeating the same length costs no
// regrouping. The input is written first because RegroupAround reads the new length from it.
void CRecordingTrips::SetDuration(int recording, int64_t durationMs) {
    if (recording < 0 || recording >= RecordingCount() || durationMs <= 0) {
        return;
    }
    TripRecordingInput& input = inputs_[static_cast<size_t>(recording)];
    if (input.durationMs != durationMs) {
        input.durationMs = durationMs;
        if (!RegroupAround(recording)) {
            Regroup();
        }
    }
}

void CRecordingTrips::RemoveRecording(int recording) {
    if (recording < 0 || recording >= RecordingCount()) {
        return;
    }
    ++generation_;  // a worker's answer counts recordings as they were
    const auto gone = static_cast<size_t>(recording);
    paths_.removeAt(recording);
    inputs_.erase(inputs_.begin() + static_cast<std::ptrdiff_t>(gone));
    telemetry_.erase(telemetry_.begin() + static_cast<std::ptrdiff_t>(gone));
    read_.erase(read_.begin() + static_cast<std::ptrdiff_t>(gone));
    std::map<std::vector<int>, TripStatistics> statistics;
    // Keys hold list positions, so they have to follow the move. When recording 4 goes, the key
    // {3, 5, 6} becomes {3, 4, 5}; when 5 goes, the entry is dropped. The shift keeps a key
    // sorted, as the lookup needs.
    for (auto& [key, figures] : statistics_) {
        if (std::find(key.begin(), key.end(), recording) != key.end()) {
            continue;  // its trip lost a recording
        }
        std::vector<int> moved = key;
        for (int& input : moved) {
            input -= input > recording ? 1 : 0;
        }
        statistics.emplace(std::move(moved), std::move(figures));
    }
    statistics_ = std::move(statistics);
    // The whole list is grouped again: the camera's step and the clock errors its read
    // recordings show may change with any recording, and finding out costs as much.
    Regroup();
}

void CRecordingTrips::SetTelemetry(int recording, RecordingTelemetry telemetry, bool regroup) {
    if (recording < 0 || recording >= RecordingCount()) {
        return;
    }
    // What the telemetry says of the length is a guess to the second; a length the player
    // measured stays.
    TripRecordingInput& input = inputs_[static_cast<size_t>(recording)];
    // Has to come before the move below, which may leave `telemetry` without its contents.
    RefineTripInput(&input, telemetry);
    telemetry_[static_cast<size_t>(recording)] = std::move(telemetry);
    read_[static_cast<size_t>(recording)] = true;  // with or without lines: not asked for again
    if (regroup) {
        Regroup();
    }
}

// Equal generations mean that both copies number the recordings alike, which the merge by position
// depends on. The worker is left with moved-out contents.
bool CRecordingTrips::Adopt(CRecordingTrips&& worker) {
    if (worker.generation_ != generation_ || worker.inputs_.size() != inputs_.size()) {
        return false;
    }
    for (size_t i = 0; i < inputs_.size(); ++i) {
        if (worker.read_[i] && !read_[i]) {
            // The worker's input replaces this one whole, so a length learned here meanwhile is
            // put back: 61000 here wins over 60000 from the worker.
            const int64_t measured = inputs_[i].durationMs;
            inputs_[i] = worker.inputs_[i];
            if (measured > 0) {
                inputs_[i].durationMs = measured;
            }
            telemetry_[i] = std::move(worker.telemetry_[i]);
            read_[i] = true;
        }
    }
    // The worker's figures replace those stored for the same recordings. If the regrouping below
    // forms a trip differently, its key differs and these figures are not found for it.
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
    // The range test drops the neighbours before the first and after the last recording, and the
    // search keeps a recording from being listed twice. For an unread trip of 4 and 5 with unread
    // neighbours the result is 4, 5, 3, 6.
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
    // The leading :: is needed, since the method's own name hides the free function here.
    return ::MemberTelemetry(trips_[static_cast<size_t>(trip)], telemetry_);
}

// Trip numbers shift when trips are regrouped, so figures are filed under the sorted list
// positions instead. The trip number is not checked here; callers do that first.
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

// Each round reads the unread recordings, regroups once, and looks the trip up again, because its
// number and members may have changed. A cancelled run can leave telemetry in `trips` that its
// trips do not reflect until the next Regroup, which Adopt runs.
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
    // A recording outside the list belongs to no trip; that counts as done, with no figures
    // stored.
    if (trip < 0) {
        return true;
    }
    trips->SetStatistics(trip, ComputeTripStatistics(trips->Trips()[static_cast<size_t>(trip)],
                                                     trips->MemberTelemetry(trip),
                                                     trips->Thresholds(), trips->Rules().gapMs));
    return true;
}
