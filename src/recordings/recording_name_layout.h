#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// How the camera names its recordings: where the date stands in a file name, which texts mark
// event and parking recordings, and where the rear channel's marker stands. The skin holds these
// values as texts; the camera's naming is not compiled in.
class RecordingNameLayout {
public:
    int yearPos = 0;
    int yearLen = -1;
    int monthPos = 0;
    int monthLen = -1;
    int dayPos = 0;
    int dayLen = -1;
    int rearPos = 0;
    int rearLen = -1;  // -1: the naming has no rear channel
    // Where the start time of day stands; length -1: the naming carries no time (older skins
    // give only the date, and their recordings then have no start time of their own).
    int hourPos = 0;
    int hourLen = -1;
    int minutePos = 0;
    int minuteLen = -1;
    int secondPos = 0;
    int secondLen = -1;
    QString eventMarker;
    QString parkMarker;
    QString rearMarker;
    // What the camera writes at the channel's place in a front file's name; empty: the skin
    // does not say, and every name that is no rear file's is taken for a front file.
    QString frontMarker;

    // Of the last parsed path.
    QString folder;    // directory with its final "/"
    QString fileName;  // name with extension
    QString fullPath;

    // Finds a text of the main window's description by key; empty when it has none.
    using TextLookup = std::function<std::optional<QString>(const QString& key)>;

    // Reads the positions and markers from the description's texts. The marker and date texts
    // are required; the rear-channel and time-of-day texts are optional. False when a required text
    // is absent, leaving the layout unchanged only in part, so callers treat it as unusable.
    bool LoadFromTexts(const TextLookup& findText);

    void ParsePath(const QString& path);

    // "yyyy-mm-dd" as read from the file name; a two-digit year gets "20" up to 50, else "19".
    // Empty when a field holds anything but digits: such a name carries no date.
    QString DateText() const;
    // The date text in the user's short date format; empty when it is no date.
    QString DisplayDate() const;

    // The local wall-clock start of the last parsed recording as the camera named it, in
    // seconds since 1970 UTC (the local time zone's rules for that date); empty when the
    // naming has no time of day or the name's digits are no valid date and time.
    std::optional<int64_t> StartSeconds() const { return StartSecondsOf(fileName); }
    // The same for any file name, without parsing a path.
    std::optional<int64_t> StartSecondsOf(QStringView name) const;
    bool HasTimeOfDay() const { return hourLen > 0 && minuteLen > 0; }

    // 0 normal, 1 event, 2 parking (the parking marker wins when both are present).
    int KindIndex() const;
    // The kind of `path` as the lists see it, where the markers are compared with the path in
    // upper case: KindIndex() after ParsePath(path.toUpper()).
    int KindOfPath(const QString& path) const;
    bool IsRearFile() const;
    // False when the last parsed name's channel marks it as no front file of the camera's: a
    // rear file, or, where the skin names the front marker, a name that carries that marker
    // in another letter case than the camera writes it.
    bool IsCameraChannel() const;
    // The rear-channel file of the last parsed front file; empty when the naming has none.
    QString RearPath() const;
};

// "N", "E" or "P".
QString KindLetter(int kindIndex);
