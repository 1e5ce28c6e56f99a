#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/text_codec.h"
#include "skin/skin_pack_reader.h"
#include "skin/skin_resources.h"

namespace fs = std::filesystem;

namespace {

const fs::path& WorkFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-skin-pack-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(WorkFolder(), ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

// The header's name when it can be a file name here, so that a pack whose name and length
// agree with the header gets past the check under its own name.
std::string HeaderFileName(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < SkinPackLayout::kHeaderSize) {
        return {};
    }
    std::u16string name;
    for (size_t n = 0; n < SkinPackLayout::kNameUnits; ++n) {
        const size_t at = SkinPackLayout::kNameOffset + 2 * n;
        const char16_t unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
        if (unit == u'\0') {
            break;
        }
        name.push_back(unit);
    }
    const std::string utf8 = Utf16ToUtf8(name);
    if (utf8.empty() || utf8.size() > 255 || utf8 == "." || utf8 == ".." ||
        utf8.find('/') != std::string::npos || Utf8ToUtf16(utf8) != name) {
        return {};
    }
    return utf8;
}

void ReadAndWalk(const std::vector<uint8_t>& bytes, const std::string& fileName) {
    const fs::path path = WorkFolder() / fileName;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    CSkinResources store;
    CSkinPackReader reader(store);
    const int code = reader.Read(path);
    if (code < CSkinPackReader::kOk || code > CSkinPackReader::kCheckFailed) {
        std::abort();
    }
    // Every stored text must be zero-terminated inside its buffer.
    size_t units = 0;
    for (const std::u16string& name : store.DescriptionNames()) {
        for (const char16_t* text = store.FindDescription(name); *text != u'\0'; ++text) {
            ++units;
        }
    }
    for (const std::u16string& name : store.DocumentNames()) {
        for (const char16_t* text = store.FindDocument(name); *text != u'\0'; ++text) {
            ++units;
        }
    }
    if (units > 2 * bytes.size() * (bytes.size() / SkinPackLayout::kEntrySize + 1)) {
        std::abort();
    }
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const std::string ownName = HeaderFileName(bytes);

    // The file exactly as given, under its header's name when that is usable.
    ReadAndWalk(bytes, ownName.empty() ? "fuzz.vrk" : ownName);

    // The same with the length (and, if needed, the name) made to agree, so the tables and
    // entries are reached for almost every input.
    if (size >= SkinPackLayout::kHeaderSize) {
        for (int n = 0; n < 8; ++n) {
            bytes[SkinPackLayout::kLengthOffset + n] =
                static_cast<uint8_t>(uint64_t{size} >> (8 * n));
        }
        std::string fileName = ownName;
        if (fileName.empty()) {
            fileName = "fuzz.vrk";
            std::memset(bytes.data() + SkinPackLayout::kNameOffset, 0,
                        2 * SkinPackLayout::kNameUnits);
            for (size_t n = 0; n < fileName.size(); ++n) {
                bytes[SkinPackLayout::kNameOffset + 2 * n] = static_cast<uint8_t>(fileName[n]);
            }
        }
        ReadAndWalk(bytes, fileName);
    }
    return 0;
}
