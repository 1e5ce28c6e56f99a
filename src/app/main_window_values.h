#pragma once

#include <QString>
#include <cstdint>

// The program's own files (settings description, program folder) are found by the start.
#include "start/program_files.h"

// The small computations behind the main window's sliders, clocks and files, kept apart from
// the window so they can be checked on their own.

// "%3d": "  7", "100".
QString VolumeText(uint32_t volume);
// "%+3d": " +0", "-255", "+255".
QString BrightnessText(int32_t brightness);
// "%3.1f" of the rate in tenths: "0.5", "1.0", "2.0".
QString RateText(int32_t rateTenths);

// The rate slider (positions 1..21): the upper half moves one tenth per position (11 is normal
// speed, 21 double), the lower half one tenth per two positions, with the thumb put on the odd
// position of its pair.
struct SpeedSliderStep {
    int32_t rateTenths = 10;
    int32_t position = 11;
};
SpeedSliderStep SpeedSliderStepAt(int32_t position);

// Brightness -255..255 over the slider's 0..510.
inline int32_t BrightnessAtSliderPosition(int32_t position) {
    return position - 255;
}

// "%02d:%02d:%02d" of whole seconds; hours are not limited to two digits.
QString FormatClock(int32_t seconds);
