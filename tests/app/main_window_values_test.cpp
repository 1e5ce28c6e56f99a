/*
 * Checks the small conversions behind the main window's sliders, clock and file paths by comparing
 * each result with a fixed text or number, without a window or a player.
 */
#include "app/main_window_values.h"

#include <gtest/gtest.h>

namespace {

TEST(MainWindowValuesTest, SliderTexts) {
    EXPECT_EQ(VolumeText(7), QStringLiteral("  7"));
    EXPECT_EQ(VolumeText(0), QStringLiteral("  0"));
    EXPECT_EQ(VolumeText(100), QStringLiteral("100"));
    // Zero gets a plus sign, and the text is padded to four characters, the width of -255.
    EXPECT_EQ(BrightnessText(0), QStringLiteral(" +0"));
    EXPECT_EQ(BrightnessText(-255), QStringLiteral("-255"));
    EXPECT_EQ(BrightnessText(255), QStringLiteral("+255"));
    EXPECT_EQ(BrightnessText(-5), QStringLiteral(" -5"));
    EXPECT_EQ(RateText(5), QStringLiteral("0.5"));
    EXPECT_EQ(RateText(10), QStringLiteral("1.0"));
    EXPECT_EQ(RateText(11), QStringLiteral("1.1"));
    EXPECT_EQ(RateText(20), QStringLiteral("2.0"));
}

TEST(MainWindowValuesTest, SpeedSliderSteps) {
    struct Case {
        int position;
        int rate;
        int snapped;
    };
    // Up to position 10 two neighbours share a rate and snap to the lower one: 7 and 8 both give
    // 0.8 at 7. From 11 on each position has its own rate, its number less one in tenths, so 21
    // gives 2.0.
    const Case cases[] = {{1, 5, 1},    {2, 5, 1},    {3, 6, 3},    {4, 6, 3},
                          {7, 8, 7},    {8, 8, 7},    {9, 9, 9},    {10, 9, 9},
                          {11, 10, 11}, {12, 11, 12}, {20, 19, 20}, {21, 20, 21}};
    for (const Case& c : cases) {
        const SpeedSliderStep step = SpeedSliderStepAt(c.position);
        EXPECT_EQ(step.rateTenths, c.rate) << c.position;
        EXPECT_EQ(step.position, c.snapped) << c.position;
    }
    EXPECT_EQ(BrightnessAtSliderPosition(0), -255);
    EXPECT_EQ(BrightnessAtSliderPosition(255), 0);
    EXPECT_EQ(BrightnessAtSliderPosition(510), 255);
}

TEST(MainWindowValuesTest, ClockTexts) {
    EXPECT_EQ(FormatClock(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(FormatClock(3725), QStringLiteral("01:02:05"));
    // Hours are not wrapped at a day and may grow to three digits.
    EXPECT_EQ(FormatClock(360000), QStringLiteral("100:00:00"));
}

TEST(MainWindowValuesTest, SettingsDescriptionBesideTheExecutable) {
    // An existing extension is replaced; a name without one gets .xml added.
    EXPECT_EQ(SettingsDescriptionPath(QStringLiteral("/opt/x/App.exe")),
              QStringLiteral("/opt/x/App.xml"));
    EXPECT_EQ(SettingsDescriptionPath(QStringLiteral("/opt/x/tark810")),
              QStringLiteral("/opt/x/tark810.xml"));
    EXPECT_EQ(ExecutableFolder(QStringLiteral("/opt/x/tark810")), QStringLiteral("/opt/x/"));
    EXPECT_EQ(ExecutableFolder(QStringLiteral("/tark810")), QStringLiteral("/"));
}

}  // namespace
