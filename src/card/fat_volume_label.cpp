/*
 * Checks that the bytes look like a FAT boot sector, finds which of two places holds the label and
 * turns its 11 bytes into text.
 */
#include "card/fat_volume_label.h"

std::string ReadFatVolumeLabel(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 512 || data[510] != 0x55 || data[511] != 0xAA) {
        return std::string();
    }
    const uint32_t bytesPerSector = data[11] | (data[12] << 8);
    if (bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 &&
        bytesPerSector != 4096) {
        return std::string();
    }
    // FAT32 leaves this 16-bit FAT size zero, which tells its longer parameter block, with the
    // 0x29 mark at 66, from the older one with it at 38.
    const uint32_t fat16Size = data[22] | (data[23] << 8);
    size_t labelAt = 0;
    if (fat16Size == 0 && data[66] == 0x29) {
        labelAt = 71;  // FAT32
    } else if (fat16Size != 0 && data[38] == 0x29) {
        labelAt = 43;  // FAT12 and FAT16
    } else {
        return std::string();
    }
    std::string label;
    for (size_t i = 0; i < 11; ++i) {
        const uint8_t byte = data[labelAt + i];
        label.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?');
    }
    while (!label.empty() && label.back() == ' ') {
        label.pop_back();
    }
    if (label == "NO NAME") {
        return std::string();
    }
    return label;
}
