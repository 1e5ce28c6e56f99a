// The names on a card are anything its file system holds, and the skin's layout texts say
// where a name's date, time and markers stand. The input is text: "key=value" lines of the
// layout, an empty line, then one recording path a line (UTF-8, invalid bytes as the file
// system's decoding makes them). The names are read as the lists read them and grouped into
// trips; the quick upper-case marker test must agree with the plain one. The input's bytes, read
// as a name the file system gives, must come back as the same bytes.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "recordings/file_name_bytes.h"
#include "recordings/recording_name_layout.h"
#include "recordings/recording_trips.h"
#include "recordings/sort_string_array.h"
#include "trips/trip_rules.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString name = PathFromBytes(bytes);
    Check(PathBytes(name) == bytes);
    const QString shown = ShownPath(name);
    Check(shown.size() == name.size() && shown.isValidUtf16());
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = text.indexOf(QStringLiteral("\n\n"));
    if (split < 0) {
        return 0;
    }
    std::map<QString, QString> texts;
    for (const QString& line : text.left(split).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0) {
            texts[line.left(equals)] = line.mid(equals + 1);
        }
    }
    RecordingNameLayout layout;
    const bool loaded = layout.LoadFromTexts([&](const QString& key) -> std::optional<QString> {
        const auto found = texts.find(key);
        return found == texts.end() ? std::nullopt : std::optional<QString>(found->second);
    });
    if (!loaded) {
        return 0;
    }
    CSortStringArray paths;
    for (const QString& line : text.mid(split + 2).split(u'\n')) {
        if (paths.size() >= 256) {
            break;
        }
        paths.append(line);
    }
    paths.Sort();
    for (const QString& path : paths) {
        layout.ParsePath(path);
        (void)layout.DateText();
        (void)layout.DisplayDate();
        (void)layout.IsRearFile();
        const QString rear = layout.RearPath();
        Check(rear.isEmpty() || rear.size() == path.size() ||
              rear.size() == layout.folder.size() + layout.fileName.size());
        if (const std::optional<int64_t> start = layout.StartSeconds()) {
            // Four-digit years at most: the instant fits the trips' milliseconds.
            Check(*start > -62167219200LL - 86400 && *start < 253402300800LL + 86400);
        }
        RecordingNameLayout upper = layout;
        upper.ParsePath(path.toUpper());
        Check(layout.KindOfPath(path) == upper.KindIndex());
    }
    const std::vector<TripRecordingInput> inputs = TripInputsFromNames(paths, layout);
    const std::vector<Trip> trips = GroupIntoTrips(inputs, TripRules{});
    size_t members = 0;
    for (const Trip& trip : trips) {
        members += trip.members.size();
        Check(trip.DurationMs() >= 0);
    }
    Check(members == inputs.size());
    return 0;
}
