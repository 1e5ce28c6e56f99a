#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// The settings a camera keeps on its memory card: the exact bytes of its settings file,
// held in memory between reading the card and writing it back. Subclasses know where the
// camera's files are and how they are read and written.
class CSDConfig {
public:
    static constexpr size_t kImageSize = 252;
    using Image = std::array<uint8_t, kImageSize>;

    explicit CSDConfig(std::u16string modelName) : modelName_(std::move(modelName)) {}
    virtual ~CSDConfig() = default;
    CSDConfig(const CSDConfig&) = delete;
    CSDConfig& operator=(const CSDConfig&) = delete;

    // `cardRoot` is a file system path in the system's 8-bit form (UTF-8), without or with
    // a trailing '/'.
    virtual bool ReadConfig(const std::string& cardRoot) = 0;
    virtual bool WriteConfig(const std::string& cardRoot) = 0;

    const std::u16string& ModelName() const { return modelName_; }
    const Image& SettingsImage() const { return image_; }
    Image& SettingsImage() { return image_; }

protected:
    std::u16string modelName_;  // kept for the owner; the file operations do not use it
    Image image_{};             // meaningful only after a successful ReadConfig
};
