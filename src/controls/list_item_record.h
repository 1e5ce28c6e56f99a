#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// What the skinned list keeps with every item besides the texts it shows: the texts as they
// were given when the item was added (sorting compares these), a text colour per column
// (0x00BBGGRR), the current-item mark and a number of the owner's.
struct ListItemRecord {
    std::vector<QString> texts;
    std::vector<uint32_t> colours;
    int current = 0;
    int value = 0;
};
