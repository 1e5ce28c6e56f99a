#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/xml_node.h"

// The input bytes are UTF-16LE text (a trailing odd byte is dropped). The loaded tree is
// written back and the written text loaded again, as the skin loader does with nested
// descriptions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    text.reserve(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    }

    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    const char16_t* end = root.Load(text.c_str(), options);
    const char16_t* first = text.c_str();
    const char16_t* last = first + text.size();
    if (end != nullptr && (end < first || end > last)) {
        __builtin_trap();
    }
    if (options.errorOccurred && (options.errorPosition < first || options.errorPosition > last)) {
        __builtin_trap();
    }

    const std::u16string written = root.GetXML(XmlWriteOptions::Shared());
    if (XmlWriteOptions::Shared().indentDepth != 0) {
        __builtin_trap();
    }
    XmlParseOptions again = SystemParseOptions();
    again.force = (size % 2) != 0;
    XmlNode reloaded;
    reloaded.Load(written.c_str(), again);
    return 0;
}
