#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the parts of a FAT32 volume lie: reserved sectors (boot sector, FSInfo, the backup
// boot sector), two FATs, then the data area whose first cluster (2) holds the root folder.
struct Fat32Layout {
    static constexpr uint32_t kReservedSectors = 32;
    static constexpr uint32_t kFatCount = 2;
    static constexpr uint32_t kRootCluster = 2;
    static constexpr uint32_t kFsInfoSector = 1;
    static constexpr uint32_t kBackupBootSector = 6;
    static constexpr uint8_t kMediaFixed = 0xF8;
    // Below this many clusters the file system's own rule makes a volume FAT16 or FAT12.
    static constexpr uint32_t kMinClusters = 65525;
    static constexpr uint32_t kMaxClusters = 0x0FFFFFF5;

    uint32_t bytesPerSector = 512;
    uint32_t sectorsPerCluster = 64;
    uint32_t totalSectors = 0;
    uint32_t fatSectors = 0;  // of one FAT
    uint32_t clusterCount = 0;

    uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
    uint64_t FatStartSector(uint32_t fat) const {
        return kReservedSectors + static_cast<uint64_t>(fat) * fatSectors;
    }
    uint64_t DataStartSector() const {
        return kReservedSectors + static_cast<uint64_t>(kFatCount) * fatSectors;
    }
};

enum class Fat32LayoutCode {
    kOk = 0,
    kBadSectorSize = -1,  // not 512, 1024, 2048 or 4096 bytes
    kTooSmall = -2,       // fewer than 65525 clusters even at one sector per cluster
    kTooLarge = -3,       // more sectors than 32 bits count, or too many clusters
};

// The layout of a volume of `volumeBytes` (whole sectors are used, a partial last sector is
// left alone) with the largest cluster of at most `maxClusterBytes` that still gives a FAT32
// cluster count. The FAT size is computed as the FAT32 reference does, then checked to hold
// every cluster.
Fat32LayoutCode ComputeFat32Layout(uint64_t volumeBytes, uint32_t bytesPerSector,
                                   uint32_t maxClusterBytes, Fat32Layout* layout);

// One sentence for a layout failure.
std::string Fat32LayoutMessage(Fat32LayoutCode code);

// The boot sector (one sector; also written as the backup at sector 6) with its BIOS
// parameter block, the volume id, the label "NO NAME" and the "FAT32" type text.
std::vector<uint8_t> BuildFat32BootSector(const Fat32Layout& layout, uint32_t volumeId);
// The FSInfo sector: every cluster but the root folder's is free, the next free is 3.
std::vector<uint8_t> BuildFat32FsInfo(const Fat32Layout& layout);
// The first sector of each FAT: the media entry, the clean-volume entry and the root
// folder's end of chain.
std::vector<uint8_t> BuildFat32FirstFatSector(const Fat32Layout& layout);
