// What the card list reads from outside: mountinfo and swaps texts, sysfs values, udev link
// names and the first sector of a card. Every parser gets the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "card/fat_volume_label.h"
#include "card/mount_info.h"
#include "card/sysfs_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const MountInfoEntry& entry : ParseMountInfo(text)) {
        // Unescaping never makes a field longer than the whole text.
        if (entry.mountPoint.size() > size || entry.source.size() > size ||
            entry.root.size() > size || entry.fsType.size() > size) {
            __builtin_trap();
        }
    }
    for (const std::string& swap : ParseSwaps(text)) {
        if (swap.size() > size) {
            __builtin_trap();
        }
    }
    if (UnescapeMountField(text).size() > size || DecodeUdevName(text).size() > size) {
        __builtin_trap();
    }
    ParseSysfsUnsigned(text);
    uint32_t major = 0;
    uint32_t minor = 0;
    ParseSysfsDeviceNumber(text, &major, &minor);
    const std::string label = ReadFatVolumeLabel(data, size);
    if (label.size() > 11) {
        __builtin_trap();
    }
    for (char c : label) {
        if (c < 0x20 || c > 0x7E) {
            __builtin_trap();
        }
    }
    return 0;
}
