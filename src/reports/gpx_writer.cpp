/*
 * Builds GPX text by joining strings: a header, one point per fix and a footer. The header leaves
 * gpx, trk and trkseg open and the footer closes them, so a caller that streams the pieces must
 * keep the order GpxDocument uses. Text from outside passes through XmlText, and numbers and times
 * are formatted here.
 */
#include "reports/gpx_writer.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <system_error>

#include "foundation/text_codec.h"
#include "reports/xml_scan.h"

namespace {

// std::to_chars ignores the locale, so 37.5 gives "37.5000000" with a dot everywhere. A value too
// long for the buffer gives the zero text instead of a cut number.
std::string Degrees(double value) {
    char text[64];
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 7);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0.0000000");
}

}  // namespace

std::string IsoUtcText(int64_t seconds) {
    // Where time_t is narrower than 64 bits, the cast below would otherwise wrap to another date.
    if (seconds < std::numeric_limits<std::time_t>::min() ||
        seconds > std::numeric_limits<std::time_t>::max()) {
        return std::string();
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // tm_year counts from 1900, so 124 means 2024. Years outside 0 to 9999 do not fit the
    // four-digit form.
    if (gmtime_r(&t, &utc) == nullptr || utc.tm_year + 1900 < 0 || utc.tm_year + 1900 > 9999) {
        return std::string();
    }
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

namespace {

// Text for an XML document: UTF-8 throughout, without the two code points XML 1.0 refuses.
std::string XmlText(std::string_view text) {
    std::string out = ToValidUtf8(text);
    for (const char* refused : {"\xEF\xBF\xBE", "\xEF\xBF\xBF"}) {
        // All three sequences are three bytes long, so the replacement shifts nothing and the
        // search can go on from the same offset.
        for (size_t at = out.find(refused); at != std::string::npos; at = out.find(refused, at))
            out.replace(at, 3, "\xEF\xBF\xBD");
    }
    return XmlEscape(out);
}

}  // namespace

std::string GpxHeader(std::string_view name, std::string_view creator) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"" +
           XmlText(creator) +
           "\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "<trk><name>" +
           XmlText(name) + "</name><trkseg>\n";
}

std::string GpxTrackPoint(const CGps& fix) {
    // The fields hold the NMEA number times 100: 373000 becomes 3730.0 before the conversion.
    const double latitude = NmeaToDegrees(static_cast<double>(fix.latitude) / 100.0);
    const double longitude = NmeaToDegrees(static_cast<double>(fix.longitude) / 100.0);
    // A damaged sentence can hold any number; GPX readers refuse a point off the globe.
    if (!IsPossiblePosition(latitude, longitude)) {
        return std::string();
    }
    std::string out =
        "<trkpt lat=\"" + Degrees(latitude) + "\" lon=\"" + Degrees(longitude) + "\">";
    // A fix without a date (dateTime 0) would claim 1970; it keeps only its position.
    const std::string time = fix.dateTime > 0 ? IsoUtcText(fix.dateTime) : std::string();
    // The time is also empty when IsoUtcText could not convert it; the point is then still
    // written, without a time element.
    if (!time.empty()) {
        out += "<time>" + time + "</time>";
    }
    return out + "</trkpt>\n";
}

std::string GpxFooter() {
    return "</trkseg></trk>\n</gpx>\n";
}

std::string GpxDocument(const std::vector<CGps>& track, std::string_view name,
                        std::string_view creator) {
    std::string out = GpxHeader(name, creator);
    for (const CGps& fix : track) {
        out += GpxTrackPoint(fix);
    }
    return out + GpxFooter();
}
