/*
 * Turns slider positions, rates and seconds into the numbers and fixed-width texts the main window
 * shows, without keeping any state.
 */
#include "app/main_window_values.h"

QString VolumeText(uint32_t volume) {
    return QString::asprintf("%3u", static_cast<unsigned>(volume));
}

QString BrightnessText(int32_t brightness) {
    return QString::asprintf("%+3d", static_cast<int>(brightness));
}

QString RateText(int32_t rateTenths) {
    return QString::asprintf("%3.1f", static_cast<double>(static_cast<float>(rateTenths) / 10.0f));
}

SpeedSliderStep SpeedSliderStepAt(int32_t position) {
    SpeedSliderStep step;
    step.position = position;
    if (position >= 11) {
        step.rateTenths = position - 1;
    } else {
        // Integer division pairs the positions: 9 and 10 both give 9 tenths with the thumb on 9,
        // and 1 gives 5 tenths.
        step.rateTenths = (position - 1) / 2 + 5;
        step.position = ((position - 1) / 2) * 2 + 1;
    }
    return step;
}

QString FormatClock(int32_t seconds) {
    const int32_t hours = seconds / 3600;
    // 3725 seconds give 1 hour and 62 - 60 = 2 minutes: "01:02:05".
    const int32_t minutes = seconds / 60 - hours * 60;
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                             static_cast<int>(seconds % 60));
}
