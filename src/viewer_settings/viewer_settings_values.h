#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The settings the viewer's settings window shows: where imports go and how much they may
// take, how recordings form trips and which readings are moments, and the unit of speeds.
struct ViewerSettingValues {
    QString archiveFolder;         // Archive\Folder; "~/" stands for the home folder
    uint32_t archiveQuotaGB = 0;   // Archive\QuotaGB; 0: no limit
    uint32_t tripGapSeconds = 10;  // Trips\GapSeconds
    uint32_t brakingMilliG = 450;  // Trips\BrakingMilliG; 0 switches the kind off
    uint32_t accelerationMilliG = 350;
    uint32_t corneringMilliG = 400;
    uint32_t speedUnit = 0;  // Config\SpeedUnit: 0 km/h, 1 mph

    bool operator==(const ViewerSettingValues&) const = default;
};

// The ranges the window accepts. A gap under a second would split every drive at the camera's
// own cuts, and one over an hour would join a day's drives; thresholds below 0.05 g are the
// road's bumps, and no car brakes, speeds up or turns at more than 4 g.
namespace ViewerSettingRanges {
inline constexpr uint32_t kQuotaMaxGB = 100000;  // 100 TB
inline constexpr uint32_t kGapMinSeconds = 1;
inline constexpr uint32_t kGapMaxSeconds = 3600;
inline constexpr uint32_t kThresholdMinMilliG = 50;
inline constexpr uint32_t kThresholdMaxMilliG = 4000;
inline constexpr uint32_t kSpeedUnitCount = 2;
}  // namespace ViewerSettingRanges

// The fields as the window shows and reads them.
struct ViewerSettingTexts {
    QString archiveFolder;
    QString archiveQuotaGB;
    QString tripGapSeconds;
    QString braking;  // in g, "0.45"
    QString acceleration;
    QString cornering;
    int speedUnit = 0;  // the entry of the unit list; -1 none
};

// The field a refusal is about; its name is the key of the window's text for the sentence.
enum class ViewerSettingField {
    kArchiveFolder,
    kArchiveQuota,
    kTripGap,
    kBraking,
    kAcceleration,
    kCornering,
    kSpeedUnit,
};

struct ViewerSettingRefusal {
    ViewerSettingField field = ViewerSettingField::kArchiveFolder;
    QString sentence;  // names the field and its range
};

// "range_folder", "range_quota", "range_gap", "range_braking", "range_acceleration",
// "range_cornering", "range_speed_unit".
QString RangeTextKey(ViewerSettingField field);

// A threshold in thousandths of g as the window shows it: g with two decimals ("0.45"), three
// where the stored value needs them.
QString ThresholdText(uint32_t milliG);

ViewerSettingTexts TextsOf(const ViewerSettingValues& values);

// Every field checked; the first one out of its range, or not a number, refuses the whole,
// so nothing is stored of a half-right form. Thresholds take a point or a comma and up to
// three decimals.
std::optional<ViewerSettingValues> ReadViewerSettings(const ViewerSettingTexts& texts,
                                                      ViewerSettingRefusal* refusal);

// The folder the setting names, with "~" and "~/" read as the home folder; empty: the default,
// ~/Videos/TARK810.
QString ExpandedArchiveFolder(const QString& setting);
