#pragma once

#include "recordings/recording_name_layout.h"

// The names of the demo camera ("RECORD/NORMAL/20260314_083000_F.mp4"): date and time of day
// in the file name, the kind in the folder.
inline RecordingNameLayout CameraLayout() {
    RecordingNameLayout layout;
    layout.eventMarker = "/EVENT/";
    layout.parkMarker = "/PARKING/";
    layout.yearLen = 4;
    layout.monthPos = 4;
    layout.monthLen = 2;
    layout.dayPos = 6;
    layout.dayLen = 2;
    layout.hourPos = 9;
    layout.hourLen = 2;
    layout.minutePos = 11;
    layout.minuteLen = 2;
    layout.secondPos = 13;
    layout.secondLen = 2;
    return layout;
}
