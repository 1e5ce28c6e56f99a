#include "card/fat32_layout.h"

#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& data, size_t at, uint32_t value) {
    data[at] = static_cast<uint8_t>(value);
    data[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& data, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        data[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutText(std::vector<uint8_t>& data, size_t at, const char* text, size_t size) {
    std::memcpy(data.data() + at, text, size);
}

bool LayoutFor(uint64_t totalSectors, uint32_t bytesPerSector, uint32_t sectorsPerCluster,
               Fat32Layout* layout) {
    const uint64_t reserved = Fat32Layout::kReservedSectors;
    if (totalSectors <= reserved) {
        return false;
    }
    // The reference computation: sectors after the reserved area, divided by what one FAT
    // sector costs together with the clusters it maps (entries per sector * cluster size,
    // plus one sector for every FAT).
    const uint64_t afterReserved = totalSectors - reserved;
    const uint64_t entriesPerSector = bytesPerSector / 4;
    const uint64_t perFatSector =
        (entriesPerSector * 2 * sectorsPerCluster + Fat32Layout::kFatCount) / 2;
    uint64_t fatSectors = (afterReserved + perFatSector - 1) / perFatSector;
    if (Fat32Layout::kFatCount * fatSectors >= afterReserved) {
        return false;
    }
    const uint64_t clusters =
        (afterReserved - Fat32Layout::kFatCount * fatSectors) / sectorsPerCluster;
    // Entries 0 and 1 are reserved; every cluster needs an entry.
    if ((clusters + 2) > fatSectors * entriesPerSector) {
        fatSectors = (clusters + 2 + entriesPerSector - 1) / entriesPerSector;
    }
    layout->bytesPerSector = bytesPerSector;
    layout->sectorsPerCluster = sectorsPerCluster;
    layout->totalSectors = static_cast<uint32_t>(totalSectors);
    layout->fatSectors = static_cast<uint32_t>(fatSectors);
    const uint64_t data = totalSectors - reserved - Fat32Layout::kFatCount * fatSectors;
    layout->clusterCount = static_cast<uint32_t>(data / sectorsPerCluster);
    return true;
}

}  // namespace

Fat32LayoutCode ComputeFat32Layout(uint64_t volumeBytes, uint32_t bytesPerSector,
                                   uint32_t maxClusterBytes, Fat32Layout* layout) {
    if (bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 &&
        bytesPerSector != 4096) {
        return Fat32LayoutCode::kBadSectorSize;
    }
    const uint64_t totalSectors = volumeBytes / bytesPerSector;
    if (totalSectors > 0xFFFFFFFFull) {
        return Fat32LayoutCode::kTooLarge;
    }
    uint32_t sectorsPerCluster = 1;
    while (sectorsPerCluster < 128 && bytesPerSector * sectorsPerCluster * 2 <= maxClusterBytes) {
        sectorsPerCluster *= 2;
    }
    bool tooLarge = false;
    for (; sectorsPerCluster >= 1; sectorsPerCluster /= 2) {
        Fat32Layout candidate;
        if (!LayoutFor(totalSectors, bytesPerSector, sectorsPerCluster, &candidate)) {
            continue;
        }
        if (candidate.clusterCount > Fat32Layout::kMaxClusters) {
            // Smaller clusters only make more of them.
            tooLarge = true;
            break;
        }
        if (candidate.clusterCount >= Fat32Layout::kMinClusters) {
            *layout = candidate;
            return Fat32LayoutCode::kOk;
        }
    }
    return tooLarge ? Fat32LayoutCode::kTooLarge : Fat32LayoutCode::kTooSmall;
}

std::string Fat32LayoutMessage(Fat32LayoutCode code) {
    switch (code) {
        case Fat32LayoutCode::kOk:
            return std::string();
        case Fat32LayoutCode::kBadSectorSize:
            return "The card's sector size cannot hold a FAT32 file system.";
        case Fat32LayoutCode::kTooSmall:
            return "The card is too small for a FAT32 file system (at least about 33 MB are "
                   "needed).";
        case Fat32LayoutCode::kTooLarge:
            return "The card is larger than a FAT32 file system can describe.";
    }
    return std::string();
}

std::vector<uint8_t> BuildFat32BootSector(const Fat32Layout& layout, uint32_t volumeId) {
    std::vector<uint8_t> sector(layout.bytesPerSector, 0);
    sector[0] = 0xEB;  // jump over the parameter block to the boot code
    sector[1] = 0x58;
    sector[2] = 0x90;
    PutText(sector, 3, "MSWIN4.1", 8);
    Put16(sector, 11, layout.bytesPerSector);
    sector[13] = static_cast<uint8_t>(layout.sectorsPerCluster);
    Put16(sector, 14, Fat32Layout::kReservedSectors);
    sector[16] = Fat32Layout::kFatCount;
    Put16(sector, 17, 0);  // no fixed root folder
    Put16(sector, 19, 0);  // the sector count is in the 32-bit field
    sector[21] = Fat32Layout::kMediaFixed;
    Put16(sector, 22, 0);   // the FAT size is in the 32-bit field
    Put16(sector, 24, 63);  // sectors per track and heads of the usual translated geometry
    Put16(sector, 26, 255);
    Put32(sector, 28, 0);  // no hidden sectors: the volume starts at the device's start
    Put32(sector, 32, layout.totalSectors);
    Put32(sector, 36, layout.fatSectors);
    Put16(sector, 40, 0);  // both FATs mirrored
    Put16(sector, 42, 0);  // version 0.0
    Put32(sector, 44, Fat32Layout::kRootCluster);
    Put16(sector, 48, Fat32Layout::kFsInfoSector);
    Put16(sector, 50, Fat32Layout::kBackupBootSector);
    sector[64] = 0x80;  // drive number
    sector[66] = 0x29;  // the volume id, label and type follow
    Put32(sector, 67, volumeId);
    PutText(sector, 71, "NO NAME    ", 11);
    PutText(sector, 82, "FAT32   ", 8);
    // Boot code: halt, so that a machine started from the card stops instead of running
    // whatever bytes follow.
    sector[90] = 0xFA;  // cli
    sector[91] = 0xF4;  // hlt
    sector[92] = 0xEB;  // jmp back to hlt
    sector[93] = 0xFD;
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

std::vector<uint8_t> BuildFat32FsInfo(const Fat32Layout& layout) {
    std::vector<uint8_t> sector(layout.bytesPerSector, 0);
    Put32(sector, 0, 0x41615252);
    Put32(sector, 484, 0x61417272);
    Put32(sector, 488, layout.clusterCount - 1);  // the root folder takes cluster 2
    Put32(sector, 492, Fat32Layout::kRootCluster + 1);
    Put32(sector, 508, 0xAA550000);
    return sector;
}

std::vector<uint8_t> BuildFat32FirstFatSector(const Fat32Layout& layout) {
    std::vector<uint8_t> sector(layout.bytesPerSector, 0);
    Put32(sector, 0, 0x0FFFFF00u | Fat32Layout::kMediaFixed);
    // Entry 1: end of chain with the "cleanly unmounted" and "no disk error" bits set.
    Put32(sector, 4, 0x0FFFFFFF);
    Put32(sector, 8, 0x0FFFFFF8);  // the root folder: one cluster, end of chain
    return sector;
}
