#pragma once

#include <cstdint>

#include "platform/win_types.h"

class QObject;

// The records a WM_NOTIFY carries in its lParam (a pointer to the record, valid only while the
// message is being sent). Every record starts with the header, so a receiver reads the header
// first and the rest by the code.
struct NMHDR {
    QObject* hwndFrom = nullptr;  // the sending control
    uintptr_t idFrom = 0;         // its control id
    int32_t code = 0;
};

// A list activation (double-click): the item and column under the pointer.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int32_t iItem = -1;
    int32_t iSubItem = 0;
};

struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

inline constexpr uint32_t GDT_VALID = 0;
inline constexpr uint32_t GDT_NONE = 1;

// A date or time picker's new value.
struct NMDATETIMECHANGE {
    NMHDR hdr;
    uint32_t dwFlags = GDT_VALID;
    SYSTEMTIME st;
};

// An up-down button step: the position and the step the user asked for.
struct NMUPDOWN {
    NMHDR hdr;
    int32_t iPos = 0;
    int32_t iDelta = 0;
};
