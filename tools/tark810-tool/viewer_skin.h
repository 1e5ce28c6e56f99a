#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

// Where the viewer's pack and settings description lie: beside this program in a build tree,
// in the package's data folder once installed.
std::filesystem::path ViewerDataFolder();

// What the viewer beside this program uses unless its user changed it: the skin pack and the
// names of its window descriptions, the defaults of its settings description ("tark810.xml"
// in ViewerDataFolder), or the default skin's names where that cannot be read.
class ViewerSkinDefaults {
public:
    ViewerSkinDefaults();

    // `packOption` when not empty, otherwise the viewer's pack.
    std::filesystem::path PackPath(const std::string& packOption) const;
    // The description name of the "Xml" key `key` ("Viewer", "Open", "Setup"), else
    // `fallback`.
    std::u16string DescriptionName(const std::u16string& key, const std::u16string& fallback) const;
    // The viewer's trip gap in seconds: its user's stored "Trips\GapSeconds", else the
    // description's default, else 10, so that the tool forms the trips the viewer shows.
    uint32_t GapSeconds() const;
    // The viewer's moment thresholds in thousandths of g ("Trips\BrakingMilliG",
    // "Trips\AccelerationMilliG", "Trips\CorneringMilliG"), found as the gap is.
    uint32_t BrakingMilliG() const { return TripValue(u"BrakingMilliG"); }
    uint32_t AccelerationMilliG() const { return TripValue(u"AccelerationMilliG"); }
    uint32_t CorneringMilliG() const { return TripValue(u"CorneringMilliG"); }

private:
    // The user's stored value of the "Trips" section, else its default.
    uint32_t TripValue(const std::u16string& name) const;

    // The settings store's key of the viewer ("Software\<company>\<application>").
    std::u16string settingsKey_ = u"Software\\MyCompany\\MyAppName";
    // Folded name -> default, with the trips library's own defaults where the description
    // names none.
    std::map<std::u16string, uint32_t> tripDefaults_ = {{u"gapseconds", 10},
                                                        {u"brakingmillig", 450},
                                                        {u"accelerationmillig", 350},
                                                        {u"corneringmillig", 400}};
    std::u16string packName_ = u"tark810.vrk";
    std::map<std::u16string, std::u16string> descriptions_;  // folded key -> name
};
