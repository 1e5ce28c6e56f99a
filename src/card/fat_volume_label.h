#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The volume label kept in the boot sector of a FAT12, FAT16 or FAT32 volume (the first
// sector of a card or of its partition). Empty when the data is no FAT boot sector, carries
// no label, or the label is "NO NAME". Bytes outside printable ASCII become '?', and
// trailing spaces are dropped, so the text is always safe to show.
std::string ReadFatVolumeLabel(const uint8_t* data, size_t size);
