/*
 * Turns zip bytes into a list of named, unpacked entries and such a list back into zip bytes.
 * Reading works from the back: it finds the end record, follows it to the central directory, and
 * for each directory entry locates the local header, unpacks the data and verifies its checksum.
 * Writing goes forwards, appending local headers with their data while the directory grows in a
 * second string that is joined on at the close. Both directions share the little-endian helpers,
 * the checksum and the zlib wrappers, and entry names are matched without regard to ASCII case
 * throughout.
 */
#include "reports/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace {

// Numbers are stored lowest byte first, so this one stands in the file as 50 4b 03 04, the letters
// PK followed by 3 and 4.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndSize = 22;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8Names = 0x0800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
// 1980-01-01 00:00:00, the first moment a zip time stamp can hold.
constexpr uint16_t kFixedDosTime = 0;
// The day sits in the low five bits, the month in the four above, and the years since 1980 above
// those: month 1 and day 1 of year 0 give 33.
constexpr uint16_t kFixedDosDate = (1 << 5) | 1;

// The caller must have checked that two bytes exist at `at`; nothing is checked here. The casts
// through uint8_t matter because char may be signed, and a byte such as 0x80 would otherwise
// spread its sign into the high half. Bytes 34 12 give 0x1234.
uint16_t Get16(std::string_view b, size_t at) {
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

uint32_t Get32(std::string_view b, size_t at) {
    return uint32_t(Get16(b, at)) | (uint32_t(Get16(b, at + 2)) << 16);
}

// Bits above the low sixteen are dropped, so callers make sure that lengths and counts fit first.
void Put16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char((v >> 8) & 0xff));
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

uint32_t Crc32(std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t done = 0;
    while (done < data.size()) {
        // zlib takes the length as a uInt, which may be narrower than size_t, so the data goes
        // through in pieces of at most 1 GiB with the running value carried along. Empty data
        // gives 0.
        const uInt chunk = uInt(std::min<size_t>(data.size() - done, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), chunk);
        done += chunk;
    }
    return uint32_t(crc);
}

// Inflates a raw deflate stream into exactly `size` bytes; more or fewer is a broken entry.
bool Inflate(std::string_view in, size_t size, std::string& out) {
    z_stream stream{};
    // Negative window bits select a raw stream without zlib header or trailer, as zip stores it.
    // Such a stream has no checksum of its own, which is why Read compares the CRC afterwards.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    out.assign(size, '\0');
    // One spare byte shows a stream that would go on past the declared size.
    char spare = 0;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(size);
    int result = Z_OK;
    bool overrun = false;
    while (true) {
        // With the output full, the stream may still have its end marker to read, and inflate
        // needs some room to go on. For a declared size of 0 this applies from the first pass. A
        // byte landing in `spare` makes total_out exceed `size`, which the next test catches.
        if (stream.avail_out == 0 && stream.total_out == size) {
            stream.next_out = reinterpret_cast<Bytef*>(&spare);
            stream.avail_out = 1;
        }
        result = inflate(&stream, Z_NO_FLUSH);
        if (stream.total_out > size) {
            overrun = true;
            break;
        }
        if (result != Z_OK) {
            break;
        }
        // Room left but no input means another call could make no progress.
        if (stream.avail_in == 0 && stream.avail_out != 0) {
            result = Z_BUF_ERROR;  // input ended before the stream did
            break;
        }
    }
    const bool ok = !overrun && result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return ok;
}

bool Deflate(std::string_view in, std::string& out) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    // deflateBound gives the worst-case packed size, so a single call with Z_FINISH can complete
    // the stream; the string is cut to the real length afterwards.
    out.resize(deflateBound(&stream, uLong(in.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

// Independent of the locale, and bytes of multi-byte UTF-8 characters pass through unchanged since
// they lie outside A to Z.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string LowerName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
    return lower;
}

bool IsCompressedPicture(std::string_view name) {
    const std::string lower = LowerName(name);
    return lower.ends_with(".jpeg") || lower.ends_with(".jpg") || lower.ends_with(".png") ||
           lower.ends_with(".gif");
}

}  // namespace

bool SamePartName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool ZipArchive::Read(std::string_view bytes, std::string& reason) {
    entries_.clear();
    // Each refusal goes through here, so entries already unpacked before the fault was found do
    // not remain.
    auto fail = [&](const char* why) {
        entries_.clear();
        reason = why;
        return false;
    };
    // Also keeps the subtractions and reads of the search below within the bytes.
    if (bytes.size() < kEndSize) {
        return fail("it is no zip package");
    }
    // The end record is the last one whose comment reaches exactly to the end of the file.
    size_t end = std::string_view::npos;
    // The comment length is a 16-bit field, so the end record can start at most 65535 + 22 bytes
    // before the end of the file.
    const size_t lowest = bytes.size() > kEndSize + 0xffff ? bytes.size() - kEndSize - 0xffff : 0;
    // The decrement happens inside the test, so the first position tried is size - 22 and position
    // 0 is still tried when `lowest` is 0, without the unsigned counter wrapping in the body.
    for (size_t at = bytes.size() - kEndSize + 1; at-- > lowest;) {
        if (Get32(bytes, at) == kEndSignature &&
            at + kEndSize + Get16(bytes, at + 20) == bytes.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) {
        return fail("it is no zip package");
    }
    const uint16_t disk = Get16(bytes, end + 4);
    const uint16_t directoryDisk = Get16(bytes, end + 6);
    const uint16_t entriesHere = Get16(bytes, end + 8);
    const uint16_t entriesTotal = Get16(bytes, end + 10);
    const uint32_t directorySize = Get32(bytes, end + 12);
    const uint32_t directoryOffset = Get32(bytes, end + 16);
    // A field filled with ones means that the real value is in a zip64 record. The zip64 locator
    // is 20 bytes long and stands directly before the end record; the test on `end` keeps that
    // subtraction from wrapping.
    if (entriesTotal == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff ||
        (end >= 20 && Get32(bytes, end - 20) == kZip64LocatorSignature)) {
        return fail("it is a zip64 package, which is not supported");
    }
    if (disk != 0 || directoryDisk != 0 || entriesHere != entriesTotal) {
        return fail("it is a zip package split over several disks");
    }
    // Added in 64 bits, since two 32-bit values can exceed 32 bits. From here on the directory is
    // known to end at or before the end record.
    if (uint64_t(directoryOffset) + directorySize > end) {
        return fail("its zip directory lies outside the file");
    }
    if (entriesTotal > kMaxEntries) {
        return fail("it holds too many entries");
    }

    std::unordered_set<std::string> names;
    size_t total = 0;
    size_t at = directoryOffset;
    const size_t directoryEnd = size_t(directoryOffset) + directorySize;
    for (uint32_t i = 0; i < entriesTotal; ++i) {
        // `at` never passes directoryEnd, because headerEnd is checked below before it becomes the
        // next `at`, so this subtraction cannot wrap.
        if (directoryEnd - at < kCentralHeaderSize || Get32(bytes, at) != kCentralSignature) {
            return fail("its zip directory is damaged");
        }
        const uint16_t flags = Get16(bytes, at + 8);
        const uint16_t method = Get16(bytes, at + 10);
        const uint32_t crc = Get32(bytes, at + 16);
        const uint32_t packedSize = Get32(bytes, at + 20);
        const uint32_t size = Get32(bytes, at + 24);
        const size_t nameLength = Get16(bytes, at + 28);
        const size_t extraLength = Get16(bytes, at + 30);
        const size_t commentLength = Get16(bytes, at + 32);
        const uint16_t startDisk = Get16(bytes, at + 34);
        const uint32_t localOffset = Get32(bytes, at + 42);
        const size_t headerEnd = at + kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (headerEnd > directoryEnd) {
            return fail("its zip directory is damaged");
        }
        if ((flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) {
            return fail("it holds encrypted entries");
        }
        if (method != kMethodStored && method != kMethodDeflate) {
            return fail("it holds entries compressed with an unsupported method");
        }
        if (startDisk != 0 || packedSize == 0xffffffff || size == 0xffffffff ||
            localOffset == 0xffffffff) {
            return fail("it is a zip64 package, which is not supported");
        }
        // Checked on the declared sizes before anything is allocated. Inflate then holds the
        // stream to exactly that size, so a small entry cannot unpack to more than it declares.
        if (size > kMaxEntrySize || total + size > kMaxTotalSize) {
            return fail("it unpacks to more data than a workbook may hold");
        }
        // Stored data is copied without passing through Inflate, so its size has to be settled
        // here.
        if (method == kMethodStored && packedSize != size) {
            return fail("its zip directory is damaged");
        }
        std::string name(bytes.substr(at + kCentralHeaderSize, nameLength));
        if (name.empty() || name.find('\0') != std::string::npos) {
            return fail("its zip directory is damaged");
        }
        // Lowered names go into the set, so "A.xml" and "a.xml" count as duplicates; Find could
        // otherwise reach just the first of them.
        if (!names.insert(LowerName(name)).second) {
            return fail("it holds two entries of the same name");
        }

        // The local header comes before the directory; its own name and extra lengths decide
        // where the data starts, the sizes are the directory's.
        if (uint64_t(localOffset) + kLocalHeaderSize > directoryOffset ||
            Get32(bytes, localOffset) != kLocalSignature) {
            return fail("a zip entry lies outside the file");
        }
        // For a local header at 0 with a 10-byte name and no extra field, the data starts at 30 +
        // 10 = 40.
        const uint64_t dataStart = uint64_t(localOffset) + kLocalHeaderSize +
                                   Get16(bytes, localOffset + 26) + Get16(bytes, localOffset + 28);
        if (dataStart + packedSize > directoryOffset) {
            return fail("a zip entry lies outside the file");
        }
        const std::string_view packed = bytes.substr(size_t(dataStart), packedSize);
        Entry entry;
        entry.name = std::move(name);
        if (method == kMethodStored) {
            entry.data.assign(packed);
        } else if (!Inflate(packed, size, entry.data)) {
            return fail("a zip entry is damaged");
        }
        if (Crc32(entry.data) != crc) {
            return fail("a zip entry fails its checksum");
        }
        total += size;
        entries_.push_back(std::move(entry));
        at = headerEnd;
    }
    reason.clear();
    return true;
}

bool ZipArchive::Write(std::string& bytes, std::string& reason) const {
    bytes.clear();
    std::string directory;
    for (const Entry& entry : entries_) {
        // The name length has to fit its 16-bit field, and the size limit matches the one Read
        // applies to an entry.
        if (entry.data.size() > kMaxEntrySize || entry.name.size() > 0xffff) {
            reason = "an entry is too large";
            return false;
        }
        std::string packed;
        uint16_t method = kMethodDeflate;
        if (IsCompressedPicture(entry.name)) {
            // Compressed pictures do not shrink; trying costs more than the rest of the package.
            method = kMethodStored;
        } else if (!Deflate(entry.data, packed)) {
            reason = "an entry cannot be compressed";
            return false;
        }
        // Deflate can enlarge short or dense data. Empty data is stored too, as even an empty
        // deflate stream takes some bytes.
        if (method == kMethodStored || packed.size() >= entry.data.size()) {
            packed = entry.data;
            method = kMethodStored;
        }
        const uint32_t crc = Crc32(entry.data);
        const uint64_t offset = bytes.size();
        // The offset is kept in 64 bits for this sum. The limit stays one below 0xffffffff, which
        // Read takes as a zip64 marker.
        if (offset + kLocalHeaderSize + entry.name.size() + packed.size() > 0xfffffffe) {
            reason = "the package is too large";
            return false;
        }
        // One writer for both headers keeps their shared fields identical. It captures by
        // reference, so it must run after `method`, `packed` and `crc` are final.
        auto header = [&](std::string& out, bool central) {
            Put32(out, central ? kCentralSignature : kLocalSignature);
            if (central) {
                Put16(out, 20);  // made by: MS-DOS attributes, version 2.0
            }
            Put16(out, 20);  // needed to extract: deflate
            Put16(out, kFlagUtf8Names);
            Put16(out, method);
            Put16(out, kFixedDosTime);
            Put16(out, kFixedDosDate);
            Put32(out, crc);
            Put32(out, uint32_t(packed.size()));
            Put32(out, uint32_t(entry.data.size()));
            Put16(out, uint32_t(entry.name.size()));
            Put16(out, 0);  // extra
            if (central) {
                Put16(out, 0);  // comment
                Put16(out, 0);  // disk
                Put16(out, 0);  // internal attributes
                Put32(out, 0);  // external attributes
                Put32(out, uint32_t(offset));
            }
            out += entry.name;
        };
        // `offset` was taken before this append, so the directory entry points at the start of
        // this local header.
        header(bytes, false);
        bytes += packed;
        header(directory, true);
    }
    // The count stays below 0xffff for the same reason: that value marks zip64.
    if (entries_.size() > 0xfffe || uint64_t(bytes.size()) + directory.size() > 0xfffffffe) {
        reason = "the package is too large";
        bytes.clear();
        return false;
    }
    // Must be taken before the directory is appended, while the size still equals the directory's
    // start.
    const uint32_t directoryOffset = uint32_t(bytes.size());
    bytes += directory;
    Put32(bytes, kEndSignature);
    Put16(bytes, 0);
    Put16(bytes, 0);
    Put16(bytes, uint32_t(entries_.size()));
    Put16(bytes, uint32_t(entries_.size()));
    Put32(bytes, uint32_t(directory.size()));
    Put32(bytes, directoryOffset);
    // With a comment length of 0 the record is the last 22 bytes, so Read finds it at the first
    // position it tries.
    Put16(bytes, 0);
    reason.clear();
    return true;
}

// The pointer refers into the vector: a later Put that appends, or another Read, can leave it
// dangling.
const ZipArchive::Entry* ZipArchive::Find(std::string_view name) const {
    for (const Entry& entry : entries_) {
        if (SamePartName(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

void ZipArchive::Put(std::string_view name, std::string data) {
    for (Entry& entry : entries_) {
        if (SamePartName(entry.name, name)) {
            // The entry keeps its place and the spelling of its name, so the order in the written
            // package does not change.
            entry.data = std::move(data);
            return;
        }
    }
    entries_.push_back(Entry{std::string(name), std::move(data)});
}
