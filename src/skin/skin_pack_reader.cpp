#include "skin/skin_pack_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/text_codec.h"
#include "skin/skin_resources.h"

namespace {

uint64_t LoadU64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int n = 7; n >= 0; --n) {
        value = (value << 8) | bytes[n];
    }
    return value;
}

int32_t LoadI32(const uint8_t* bytes) {
    const uint32_t value = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) |
                           (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
    return static_cast<int32_t>(value);
}

// A name field: 260 code units, normally zero-terminated. A damaged field without a
// terminator gives all 260 units rather than running into the next field.
std::u16string LoadName(const uint8_t* bytes) {
    std::u16string name;
    for (size_t n = 0; n < SkinPackLayout::kNameUnits; ++n) {
        const char16_t unit =
            static_cast<char16_t>(bytes[2 * n] | (static_cast<unsigned>(bytes[2 * n + 1]) << 8));
        if (unit == u'\0') {
            break;
        }
        name.push_back(unit);
    }
    return name;
}

// The name of the opened file as the directory lists it. On a file system that ignores
// letter case the path may spell the name differently from the directory entry, and the
// check against the header must see the entry's spelling.
std::u16string OpenedFileName(const std::filesystem::path& path, const struct stat& opened) {
    const std::filesystem::path component = path.filename();
    const std::u16string foldedComponent = FoldCase(Utf8ToUtf16(component.string()));
    std::error_code error;
    std::filesystem::directory_iterator entries(
        path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), error);
    std::filesystem::path sameFile;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path name = entries->path().filename();
        if (name == component) {
            sameFile = name;
            break;
        }
        struct stat candidate {};
        if (sameFile.empty() && FoldCase(Utf8ToUtf16(name.string())) == foldedComponent &&
            ::stat(entries->path().c_str(), &candidate) == 0 && candidate.st_dev == opened.st_dev &&
            candidate.st_ino == opened.st_ino) {
            sameFile = name;
        }
    }
    return Utf8ToUtf16((sameFile.empty() ? component : sameFile).string());
}

}  // namespace

CSkinPackReader::CSkinPackReader(CSkinResources& store) : store_(store) {}

CSkinPackReader::~CSkinPackReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int CSkinPackReader::Read(const std::filesystem::path& path) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Non-blocking so that a FIFO in the pack's place cannot hang the start; anything but a
    // regular file cannot be read as a pack.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        return kOpenFailed;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        return kOpenFailed;
    }
    fileLength_ = static_cast<uint64_t>(info.st_size);
    deciphered_ = 0;

    uint8_t header[SkinPackLayout::kHeaderSize];
    if (!ReadAt(0, header, sizeof header)) {
        return kReadFailed;
    }
    if (LoadU64(header + SkinPackLayout::kLengthOffset) != fileLength_ ||
        LoadName(header + SkinPackLayout::kNameOffset) != OpenedFileName(path, info)) {
        return kCheckFailed;
    }
    for (size_t n = 0; n < key_.size(); ++n) {
        key_[n] = header[SkinPackLayout::kKeyOffset + n];
    }
    const int32_t count1 = LoadI32(header + SkinPackLayout::kCount1Offset);
    const int32_t count2 = LoadI32(header + SkinPackLayout::kCount2Offset);

    const uint64_t table1 = SkinPackLayout::kHeaderSize;
    if (const int code = ReadTable(table1, count1, true); code != kOk) {
        return code;
    }
    const uint64_t table2 =
        table1 + SkinPackLayout::kEntrySize * static_cast<uint64_t>(count1 > 0 ? count1 : 0);
    return ReadTable(table2, count2, false);
}

bool CSkinPackReader::ReadAt(uint64_t position, void* buffer, size_t size) const {
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        if (position > static_cast<uint64_t>(INT64_MAX)) {
            return false;
        }
        const ssize_t got = ::pread(fd_, out, size, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        out += got;
        size -= static_cast<size_t>(got);
        position += static_cast<uint64_t>(got);
    }
    return true;
}

int CSkinPackReader::ReadTable(uint64_t tableStart, int32_t count, bool descriptions) {
    // A count larger than the file can hold ends at the first record that cannot be read,
    // so a damaged count costs no more than the file's own length.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t record[SkinPackLayout::kEntrySize];
        if (!ReadAt(tableStart + SkinPackLayout::kEntrySize * static_cast<uint64_t>(i), record,
                    sizeof record)) {
            return kReadFailed;
        }
        const uint64_t offset = LoadU64(record + SkinPackLayout::kEntryDataOffset);
        const uint64_t size = LoadU64(record + SkinPackLayout::kEntryDataSizeOffset);
        // Data outside the file could never be read in full; refuse it before allocating.
        if (size >= SkinPackLayout::kMaxEntrySize || offset > fileLength_ ||
            size > fileLength_ - offset) {
            return kReadFailed;
        }
        const uint64_t limit = fileLength_ + std::min(overlapBudget_, UINT64_MAX - fileLength_);
        if (size > limit - deciphered_) {
            return kReadFailed;
        }
        deciphered_ += size;

        // Whole code units plus a zero unit; an odd last byte becomes the low half of a unit.
        std::vector<char16_t> text((static_cast<size_t>(size) + 1) / 2 + 1, u'\0');
        auto* bytes = reinterpret_cast<uint8_t*>(text.data());
        if (!ReadAt(offset, bytes, static_cast<size_t>(size))) {
            return kReadFailed;
        }
        // Deciphered when first looked up (skin_resources.h).
        const std::u16string name = LoadName(record + SkinPackLayout::kEntryNameOffset);
        if (descriptions) {
            store_.AddSealedDescription(name, std::move(text), static_cast<size_t>(size), key_);
        } else {
            store_.AddSealedDocument(name, std::move(text), static_cast<size_t>(size), key_);
        }
    }
    return kOk;
}
