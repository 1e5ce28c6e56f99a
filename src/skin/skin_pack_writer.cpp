/*
 * Collects named entries in two tables, lays them out as one skin pack in memory and writes that
 * to disk. Entries are checked as they are added, so Build can copy names and sizes into fixed
 * fields without further tests. Build places the header, the records of both tables and then the
 * enciphered data; Write gives it the target's own file name and puts the result in place by a
 * rename. The layout constants are shared with the reader. A failing step leaves its reason in
 * error_, which a later success does not clear.
 */
#include "skin/skin_pack_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "foundation/stale_temporaries.h"
#include "foundation/text_codec.h"
#include "skin/skin_pack_reader.h"

namespace {

// Shifting gives little-endian order on any host: 0x0102 is stored as 02 01 followed by six zero
// bytes.
void StoreU64(uint8_t* bytes, uint64_t value) {
    for (int n = 0; n < 8; ++n) {
        bytes[n] = static_cast<uint8_t>(value >> (8 * n));
    }
}

void StoreU32(uint8_t* bytes, uint32_t value) {
    for (int n = 0; n < 4; ++n) {
        bytes[n] = static_cast<uint8_t>(value >> (8 * n));
    }
}

// Writes no terminator. The caller's buffer must already be zero, and the name short enough to
// leave one zero unit in the field.
void StoreName(uint8_t* bytes, std::u16string_view name) {
    for (size_t n = 0; n < name.size(); ++n) {
        bytes[2 * n] = static_cast<uint8_t>(name[n]);
        bytes[2 * n + 1] = static_cast<uint8_t>(name[n] >> 8);
    }
}

std::string Utf16LeBytes(std::u16string_view text) {
    std::string bytes(text.size() * 2, '\0');
    for (size_t n = 0; n < text.size(); ++n) {
        bytes[2 * n] = static_cast<char>(text[n] & 0xFF);
        bytes[2 * n + 1] = static_cast<char>(text[n] >> 8);
    }
    return bytes;
}

// Each key byte is the low byte of a separate draw from the random device.
CRC4::Key RandomKey() {
    std::random_device source;
    CRC4::Key key{};
    for (uint8_t& byte : key) {
        byte = static_cast<uint8_t>(source());
    }
    return key;
}

// A write may take only part of the data, so the loop goes on from where it stopped. An
// interrupted call is repeated; a return of zero counts as failure, which keeps the loop from
// spinning.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

CSkinPackWriter::CSkinPackWriter() : key_(RandomKey()) {}

CSkinPackWriter::CSkinPackWriter(const CRC4::Key& key) : key_(key) {}

bool CSkinPackWriter::AddDescription(std::u16string_view name, std::u16string_view text) {
    return Add(descriptions_, name, Utf16LeBytes(text));
}

bool CSkinPackWriter::AddDocument(std::u16string_view name, std::u16string_view text) {
    return Add(documents_, name, Utf16LeBytes(text));
}

bool CSkinPackWriter::AddDescriptionData(std::u16string_view name, std::string_view data) {
    return Add(descriptions_, name, std::string(data));
}

bool CSkinPackWriter::AddDocumentData(std::u16string_view name, std::string_view data) {
    return Add(documents_, name, std::string(data));
}

// Checks come before the push, so a refused entry leaves the table unchanged. Duplicate names are
// accepted here; in the resource store the later one replaces the earlier.
bool CSkinPackWriter::Add(std::vector<Entry>& table, std::u16string_view name, std::string data) {
    if (!CheckName(name, "entry name")) {
        return false;
    }
    if (data.size() >= SkinPackLayout::kMaxEntrySize) {
        error_ = "the entry \"" + Utf16ToUtf8(name) + "\" is too large for a skin pack (" +
                 std::to_string(data.size()) + " bytes; the limit is 2 GiB).";
        return false;
    }
    // The reader loads the counts as signed 32-bit numbers, so a larger one would turn negative
    // and its table would be taken as empty.
    if (table.size() >= static_cast<size_t>(INT32_MAX)) {
        error_ = "a skin pack table holds at most 2147483647 entries.";
        return false;
    }
    table.push_back(Entry{std::u16string(name), std::move(data)});
    return true;
}

bool CSkinPackWriter::CheckName(std::u16string_view name, const char* what) {
    // 259 units, which leaves room for the terminator in a field of 260.
    const size_t limit = SkinPackLayout::kNameUnits - 1;
    if (name.empty()) {
        error_ = std::string("the ") + what + " is empty.";
        return false;
    }
    if (name.size() > limit) {
        error_ = std::string("the ") + what + " \"" + Utf16ToUtf8(name) + "\" is " +
                 std::to_string(name.size()) +
                 " UTF-16 code units long; a skin pack holds at most " + std::to_string(limit) +
                 ".";
        return false;
    }
    // The reader ends a name at its first zero unit, so the rest would be lost.
    if (name.find(u'\0') != std::u16string_view::npos) {
        error_ = std::string("the ") + what + " \"" + Utf16ToUtf8(name) +
                 "\" contains a zero character.";
        return false;
    }
    return true;
}

// The name goes into the header, and the reader refuses a pack whose file name differs from it, so
// a pack renamed afterwards no longer loads.
std::vector<uint8_t> CSkinPackWriter::Build(std::u16string_view fileName) {
    if (!CheckName(fileName, "pack file name")) {
        return {};
    }
    const uint64_t tablesEnd =
        SkinPackLayout::kHeaderSize +
        SkinPackLayout::kEntrySize * uint64_t{descriptions_.size() + documents_.size()};
    // With one description of 10 bytes and one document of 6, the tables end at 592 + 2 * 536 =
    // 1664 and the total is 1680.
    uint64_t total = tablesEnd;
    for (const auto* table : {&descriptions_, &documents_}) {
        for (const Entry& entry : *table) {
            total += entry.data.size();
        }
    }
    // The zero fill supplies name terminators and the header bytes that are not set below.
    std::vector<uint8_t> pack(static_cast<size_t>(total), 0);

    uint8_t* header = pack.data();
    std::memcpy(header, SkinPackLayout::kMagic, sizeof SkinPackLayout::kMagic - 1);
    header[SkinPackLayout::kMarkerOffset] = SkinPackLayout::kMarker;
    StoreName(header + SkinPackLayout::kNameOffset, fileName);
    StoreU64(header + SkinPackLayout::kLengthOffset, total);
    StoreU32(header + SkinPackLayout::kCount1Offset, static_cast<uint32_t>(descriptions_.size()));
    StoreU32(header + SkinPackLayout::kCount2Offset, static_cast<uint32_t>(documents_.size()));
    std::memcpy(header + SkinPackLayout::kKeyOffset, key_.data(), key_.size());

    // Records of both tables back to back, then every entry's data in record order.
    uint64_t record = SkinPackLayout::kHeaderSize;
    uint64_t data = tablesEnd;
    // Descriptions must come first: the reader finds the second table by skipping as many records
    // as the first count says. In the example above the data offsets are 1664 and 1674.
    for (const auto* table : {&descriptions_, &documents_}) {
        for (const Entry& entry : *table) {
            uint8_t* bytes = pack.data() + record;
            StoreName(bytes + SkinPackLayout::kEntryNameOffset, entry.name);
            StoreU64(bytes + SkinPackLayout::kEntryDataOffset, data);
            StoreU64(bytes + SkinPackLayout::kEntryDataSizeOffset, entry.data.size());
            if (!entry.data.empty()) {
                std::memcpy(pack.data() + data, entry.data.data(), entry.data.size());
                // A new cipher for each entry, because the reader also starts afresh from the key
                // for every entry.
                CRC4 cipher(key_);
                cipher.Process(pack.data() + data, entry.data.size());
            }
            record += SkinPackLayout::kEntrySize;
            data += entry.data.size();
        }
    }
    return pack;
}

bool CSkinPackWriter::Write(const std::filesystem::path& path) {
    const std::filesystem::path fileName = path.filename();
    if (fileName.empty() || fileName == "." || fileName == "..") {
        error_ = "the output path \"" + path.string() + "\" names no file.";
        return false;
    }
    const std::vector<uint8_t> pack = Build(Utf8ToUtf16(fileName.string()));
    // A built pack holds at least its header, so empty can only mean failure, and Build has set
    // the error.
    if (pack.empty()) {
        return false;
    }

    // The temporary file sits beside the target so that the rename stays on one file system.
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // What a killed writer left behind.
    const std::string hidden = "." + fileName.string();
    // Done before this call creates its own temporary file, which therefore cannot be swept up.
    RemoveStaleTemporaries(folder.string(), hidden);
    std::random_device source;
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder / (TemporaryPrefix(hidden) + std::to_string(source()));
        // O_EXCL refuses an existing file, so another writer's temporary is not overwritten; a
        // name collision leads to a new random number, up to 16 tries in all.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        error_ =
            "cannot create a file in \"" + folder.string() + "\": " + std::strerror(errno) + ".";
        return false;
    }
    // The data is flushed before the rename, so that after a crash the target name does not point
    // to contents that never reached the disk.
    bool ok = WriteAll(fd, pack.data(), pack.size()) && ::fsync(fd) == 0;
    // Saved at once, since close and unlink may change errno before the message is built.
    int savedErrno = errno;
    // A close error is recorded only when nothing failed earlier, so the message names the first
    // cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error_ = "cannot write the skin pack \"" + path.string() +
                 "\": " + std::strerror(savedErrno) + ".";
        return false;
    }
    // Make the rename itself durable; the pack is complete either way.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure to open or flush the folder is ignored, since the pack is already in place.
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}
