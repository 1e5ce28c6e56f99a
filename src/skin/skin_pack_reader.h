#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "skin/crc4.h"

class CSkinResources;

// Record layout of a skin pack, shared by the reader and the writer. All integers are
// little-endian, all names UTF-16LE.
struct SkinPackLayout {
    static constexpr size_t kHeaderSize = 592;
    static constexpr size_t kMagicSize = 30;
    static constexpr size_t kMarkerOffset = 30;
    static constexpr size_t kNameOffset = 32;
    static constexpr size_t kNameUnits = 260;  // zero terminator included
    static constexpr size_t kLengthOffset = 552;
    static constexpr size_t kReservedOffset = 560;
    static constexpr size_t kCount1Offset = 564;
    static constexpr size_t kCount2Offset = 568;
    static constexpr size_t kKeyOffset = 572;

    static constexpr size_t kEntrySize = 536;
    static constexpr size_t kEntryNameOffset = 0;
    static constexpr size_t kEntryDataOffset = 520;
    static constexpr size_t kEntryDataSizeOffset = 528;

    static constexpr uint64_t kMaxEntrySize = uint64_t{1} << 31;  // exclusive
    static constexpr char kMagic[] = "Vrek skin pack file.";
    static constexpr uint8_t kMarker = 0x1A;
};

// Reads one skin pack into a store. The file stays open for the life of the object.
class CSkinPackReader {
public:
    enum Code : int {
        kOk = 0,
        kOpenFailed = 1,   // the file cannot be opened for reading
        kReadFailed = 2,   // the header, an entry record or an entry's data could not be read
        kCheckFailed = 3,  // the header's length or name does not match the file
    };

    explicit CSkinPackReader(CSkinResources& store);
    ~CSkinPackReader();
    CSkinPackReader(const CSkinPackReader&) = delete;
    CSkinPackReader& operator=(const CSkinPackReader&) = delete;

    // Reads the pack at `path`, storing each entry as it is read; entries stored before a
    // failure stay in the store.
    int Read(const std::filesystem::path& path);

    // Entries may overlap, so a damaged pack could ask for many times its own length. Beyond
    // the file's length, at most this many bytes more are deciphered before the read fails.
    void SetOverlapBudget(uint64_t bytes) { overlapBudget_ = bytes; }

private:
    bool ReadAt(uint64_t position, void* buffer, size_t size) const;
    int ReadTable(uint64_t tableStart, int32_t count, bool descriptions);

    CSkinResources& store_;
    int fd_ = -1;
    uint64_t fileLength_ = 0;
    CRC4::Key key_{};
    uint64_t overlapBudget_ = uint64_t{256} << 20;
    uint64_t deciphered_ = 0;
};
