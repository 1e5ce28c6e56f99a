// Skin descriptions: arbitrary bytes read as UTF-16LE description text, parsed and turned
// into records against a fixed monitor rectangle, and read for the lists of the camera
// settings window.
#include <cstddef>
#include <cstdint>
#include <string>

#include "card/setup_list_lengths.h"
#include "skin/skin_description.h"

namespace {

size_t CountItems(const SkinContainerRecord& container) {
    size_t count = container.areas.size() + container.images.size() + container.texts.size() +
                   container.controls.size();
    for (const SkinControlRecord& control : container.controls) {
        // Controls keep their element for the set-up of their kind: it must stay readable.
        count += control.element != nullptr ? control.element->children.size() : 0;
    }
    for (const SkinGroupRecord& group : container.groups) {
        count += 1 + CountItems(group.contents);
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    text.reserve(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    CSkinDescription description;
    description.Parse(text);
    description.Describe(SkinRect{0, 0, 1920, 1080});
    volatile size_t sink = CountItems(description.Items()) + (description.IsWindow() ? 1 : 0);
    (void)sink;
    // The camera settings tool reads its value ranges from the same kind of text.
    for (const auto& [name, entries] : SetupListLengths(text)) {
        if (entries < 0) {
            __builtin_trap();
        }
    }
    return 0;
}
