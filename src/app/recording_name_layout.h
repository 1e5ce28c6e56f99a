#pragma once

#include <QString>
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
    QString eventMarker;
    QString parkMarker;
    QString rearMarker;

    // Of the last parsed path.
    QString folder;    // directory with its final "/"
    QString fileName;  // name with extension
    QString fullPath;

    // Finds a text of the main window's description by key; empty when it has none.
    using TextLookup = std::function<std::optional<QString>(const QString& key)>;

    // Reads the positions and markers from the description's texts. The marker and date texts
    // are required; the rear-channel texts are optional. False when a required text is absent,
    // leaving the layout unchanged only in part, so callers treat it as unusable.
    bool LoadFromTexts(const TextLookup& findText);

    void ParsePath(const QString& path);

    // "yyyy-mm-dd" as read from the file name; a two-digit year gets "20" up to 50, else "19".
    QString DateText() const;
    // The date text in the user's short date format; empty when it is no date.
    QString DisplayDate() const;

    // 0 normal, 1 event, 2 parking (the parking marker wins when both are present).
    int KindIndex() const;
    bool IsRearFile() const;
    // The rear-channel file of the last parsed front file; empty when the naming has none.
    QString RearPath() const;
};

// "N", "E" or "P".
QString KindLetter(int kindIndex);
