#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reports/jpeg_size.h"

// Snapshot pictures come from the disk, where anything may have replaced them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int width = 0;
    int height = 0;
    if (ReadJpegSize(std::string_view(reinterpret_cast<const char*>(data), size), width, height) &&
        (width <= 0 || height <= 0 || width > 65535 || height > 65535)) {
        __builtin_trap();
    }
    return 0;
}
