/*
 * Converts the viewer's settings between stored numbers and the text of the window's fields, and
 * holds the checks a typed value must pass. TextsOf goes from values to text; ReadViewerSettings
 * goes back and stops at the first field it refuses. Thresholds are whole thousandths of g
 * throughout, parsed and printed digit by digit without floating point, so 455 shows as "0.455"
 * and reads back as 455.
 */
#include "viewer_settings/viewer_settings_values.h"

#include <QDir>
#include <QRegularExpression>

namespace R = ViewerSettingRanges;

namespace {

// Digits only (blanks around them aside): a sign, a fraction or a unit is no whole number of
// this form, and "12abc" must not pass as 12.
std::optional<uint32_t> WholeNumber(const QString& text, uint32_t maximum) {
    const QString trimmed = text.trimmed();
    // Ten digits at most keep the number well inside 64 bits. 9999999999 still exceeds 32 bits, so
    // the maximum is compared before the value is narrowed.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    const qulonglong value = trimmed.toULongLong();
    if (value > maximum) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// g with up to three decimals, in thousandths; a trailing "g" is allowed, as the window
// shows the unit beside the field.
std::optional<uint32_t> MilliG(const QString& text) {
    QString trimmed = text.trimmed();
    // "0.45 g" loses its unit and then the blank before it; without the second trim the pattern
    // below would refuse it.
    if (trimmed.endsWith(QLatin1Char('g'), Qt::CaseInsensitive)) {
        trimmed.chop(1);
        trimmed = trimmed.trimmed();
    }
    // Either side of the separator may be empty: ".5" is 500 and "1." is 1000. The pattern also
    // matches an empty text and a lone separator, which the next check turns away.
    static const QRegularExpression number(QStringLiteral("^([0-9]{0,4})(?:[.,]([0-9]{0,3}))?$"));
    const QRegularExpressionMatch match = number.match(trimmed);
    if (!match.hasMatch() || (match.captured(1).isEmpty() && match.captured(2).isEmpty())) {
        return std::nullopt;
    }
    const uint32_t whole = match.captured(1).isEmpty() ? 0 : match.captured(1).toUInt();
    // Zeros are added on the right before cutting to three digits: "45" becomes "45000", then
    // "450". Without them "0.5" would read as 5 thousandths instead of 500.
    const uint32_t fraction = (match.captured(2) + QStringLiteral("000")).left(3).toUInt();
    const uint32_t value = whole * 1000 + fraction;
    // Zero passes as off, but "0.04" gives 40, which lies between off and the minimum of 50 and is
    // refused.
    if (value != 0 && (value < R::kThresholdMinMilliG || value > R::kThresholdMaxMilliG)) {
        return std::nullopt;
    }
    return value;
}

QString ThresholdRange(const char* moment) {
    return QStringLiteral("%1 must be 0 (off) or from %2 to %3 g.")
        .arg(QString::fromLatin1(moment), ThresholdText(R::kThresholdMinMilliG),
             ThresholdText(R::kThresholdMaxMilliG));
}

}  // namespace

QString RangeTextKey(ViewerSettingField field) {
    switch (field) {
        case ViewerSettingField::kArchiveFolder:
            return QStringLiteral("range_folder");
        case ViewerSettingField::kArchiveQuota:
            return QStringLiteral("range_quota");
        case ViewerSettingField::kTripGap:
            return QStringLiteral("range_gap");
        case ViewerSettingField::kBraking:
            return QStringLiteral("range_braking");
        case ViewerSettingField::kAcceleration:
            return QStringLiteral("range_acceleration");
        case ViewerSettingField::kCornering:
            return QStringLiteral("range_cornering");
        // The unit leaves the switch for the return below, which gives the function a result on
        // every path.
        case ViewerSettingField::kSpeedUnit:
            break;
    }
    return QStringLiteral("range_speed_unit");
}

QString ThresholdText(uint32_t milliG) {
    const QString whole = QString::number(milliG / 1000);
    const uint32_t fraction = milliG % 1000;
    // 450 has no odd thousandths and prints as "0.45"; 455 keeps its third digit. The zero padding
    // matters for 50, which would otherwise show as "0.5" instead of "0.05".
    if (fraction % 10 != 0) {
        return whole + QStringLiteral(".%1").arg(fraction, 3, 10, QLatin1Char('0'));
    }
    return whole + QStringLiteral(".%1").arg(fraction / 10, 2, 10, QLatin1Char('0'));
}

// Numbers are not checked against their ranges here: one stored outside its range is shown as it
// stands and refused on the next Save.
ViewerSettingTexts TextsOf(const ViewerSettingValues& values) {
    ViewerSettingTexts texts;
    texts.archiveFolder = values.archiveFolder;
    texts.archiveQuotaGB = QString::number(values.archiveQuotaGB);
    texts.tripGapSeconds = QString::number(values.tripGapSeconds);
    texts.braking = ThresholdText(values.brakingMilliG);
    texts.acceleration = ThresholdText(values.accelerationMilliG);
    texts.cornering = ThresholdText(values.corneringMilliG);
    // A stored unit outside the list, such as 7, becomes -1, so the user has to choose one before
    // saving.
    texts.speedUnit =
        values.speedUnit < R::kSpeedUnitCount ? static_cast<int>(values.speedUnit) : -1;
    return texts;
}

std::optional<ViewerSettingValues> ReadViewerSettings(const ViewerSettingTexts& texts,
                                                      ViewerSettingRefusal* refusal) {
    // The refusal is optional for the caller; the lambda's nullopt converts to the empty result of
    // the function.
    const auto refuse = [refusal](ViewerSettingField field, const QString& sentence) {
        if (refusal != nullptr) {
            *refusal = {field, sentence};
        }
        return std::nullopt;
    };
    ViewerSettingValues values;
    values.archiveFolder = texts.archiveFolder.trimmed();
    const QString& folder = values.archiveFolder;
    // A relative folder would move with the directory the viewer was started in.
    if (folder.isEmpty() || !(folder.startsWith(QLatin1Char('/')) || folder == QLatin1String("~") ||
                              folder.startsWith(QLatin1String("~/")))) {
        // "~name/x" is refused too, as ExpandedArchiveFolder expands the tilde only when it stands
        // alone or before a slash. An empty field is refused here although an empty setting has a
        // default folder there.
        return refuse(ViewerSettingField::kArchiveFolder,
                      QStringLiteral("The archive folder must be a full path, starting with / "
                                     "or ~/ (the home folder)."));
    }
    const std::optional<uint32_t> quota = WholeNumber(texts.archiveQuotaGB, R::kQuotaMaxGB);
    if (!quota) {
        return refuse(ViewerSettingField::kArchiveQuota,
                      QStringLiteral("The archive quota must be a whole number of GB from 0 (no "
                                     "limit) to %1.")
                          .arg(R::kQuotaMaxGB));
    }
    values.archiveQuotaGB = *quota;
    const std::optional<uint32_t> gap = WholeNumber(texts.tripGapSeconds, R::kGapMaxSeconds);
    // WholeNumber knows only an upper limit, so "0" gets through it and is caught here.
    if (!gap || *gap < R::kGapMinSeconds) {
        return refuse(ViewerSettingField::kTripGap,
                      QStringLiteral("The trip gap must be a whole number of seconds from %1 to "
                                     "%2.")
                          .arg(R::kGapMinSeconds)
                          .arg(R::kGapMaxSeconds));
    }
    values.tripGapSeconds = *gap;
    // Each row ties a text to the field named in a refusal and to the member that takes the
    // result. The texts are held by reference, so the table must not outlive `texts`.
    const struct {
        const QString& text;
        ViewerSettingField field;
        const char* moment;
        uint32_t ViewerSettingValues::*value;
    } thresholds[] = {
        {texts.braking, ViewerSettingField::kBraking, "Harsh braking",
         &ViewerSettingValues::brakingMilliG},
        {texts.acceleration, ViewerSettingField::kAcceleration, "Harsh acceleration",
         &ViewerSettingValues::accelerationMilliG},
        {texts.cornering, ViewerSettingField::kCornering, "Sharp cornering",
         &ViewerSettingValues::corneringMilliG},
    };
    for (const auto& threshold : thresholds) {
        const std::optional<uint32_t> milliG = MilliG(threshold.text);
        if (!milliG) {
            return refuse(threshold.field, ThresholdRange(threshold.moment));
        }
        values.*threshold.value = *milliG;
    }
    // Checked while still signed: the -1 of an empty choice would become 4294967295 in the cast
    // below.
    if (texts.speedUnit < 0 || texts.speedUnit >= static_cast<int>(R::kSpeedUnitCount)) {
        return refuse(ViewerSettingField::kSpeedUnit,
                      QStringLiteral("The speed unit must be km/h or mph."));
    }
    values.speedUnit = static_cast<uint32_t>(texts.speedUnit);
    return values;
}

QString ExpandedArchiveFolder(const QString& setting) {
    if (setting.isEmpty()) {
        return QDir::homePath() + QStringLiteral("/Videos/TARK810");
    }
    if (setting == QLatin1String("~")) {
        return QDir::homePath();
    }
    if (setting.startsWith(QLatin1String("~/"))) {
        // Drops only the tilde and keeps the slash, so "~/Videos" becomes the home path followed
        // by "/Videos".
        return QDir::homePath() + setting.mid(1);
    }
    return setting;
}
