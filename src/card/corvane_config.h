#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/sd_config.h"

// The camera's two files on its card: the binary settings file "SETUP/config.cfg" (252
// bytes, little-endian, only a few fields interpreted, every other byte written back as it
// was read) and the clock file "data_time.cfg" that the camera sets its clock from.
//
// Failures end in false. A file that cannot be opened or created fails silently; a failure
// while reading or writing shows the file error message for its cause (FileErrorMessage).
class CCorvaneConfig : public CSDConfig {
public:
    static constexpr const char* kSettingsFileName = "SETUP/config.cfg";
    static constexpr const char* kClockFileName = "data_time.cfg";
    static constexpr size_t kCameraNumberOffset = 80;
    static constexpr size_t kCameraNumberSize = 16;

    explicit CCorvaneConfig(std::u16string modelName);

    // Reads up to 252 bytes; a shorter file replaces only the start of the image. The
    // image is left untouched when the read fails.
    bool ReadConfig(const std::string& cardRoot) override;
    // The length of the settings file at the last successful ReadConfig. The camera always
    // writes exactly kImageSize bytes; a file of another length was not written by it.
    uint64_t SettingsFileBytes() const { return settingsFileBytes_; }
    // Writes the image. The SETUP folder must exist. The new content goes to a temporary
    // file in the same folder that then replaces the old file, so a failure never leaves
    // the camera a half-written settings file.
    bool WriteConfig(const std::string& cardRoot) override;
    // Writes `text` (normally the 19 characters "YYYY MM DD HH MM SS", local time) as the
    // whole clock file, in UTF-8, with no terminator; replaced the same way.
    bool WriteDateTime(const std::string& cardRoot, std::u16string_view text);

    // The clock file text for a local date and time.
    static std::u16string FormatDateTime(int year, int month, int day, int hour, int minute,
                                         int second);

    // The list-index fields, by the name of the settings dialog control that edits them:
    // "se_level", "ti_zone", "re_frame", "re_quality", "sp_volume", "au_enable",
    // "au_parking", "pa_slevel". The stored offsets are applied here (ti_zone is stored as
    // index - 12, re_quality as index + 1), so callers deal in list indexes only.
    static const std::vector<std::u16string>& IndexControlNames();
    // nullopt for a name that is not an index field.
    std::optional<int32_t> Index(std::u16string_view control) const;
    // False for an unknown name or an index the field cannot store; the image is then
    // unchanged. "au_enable" is stored as 16 bits, so bytes 178 and 179 keep their content.
    bool SetIndex(std::u16string_view control, int32_t index);

    // "ca_num": the text up to the field's first zero byte, never beyond its 16 bytes.
    std::u16string CameraNumber() const;
    // Stores the UTF-8 form, followed by a zero byte when shorter than 16 bytes; bytes after
    // that zero keep their old content. A longer text is cut at a character boundary so that
    // at most 16 bytes are stored; returns false when the text had to be cut.
    bool SetCameraNumber(std::u16string_view text);

    // The values of the settings dialog's "default" button; other bytes stay as they are.
    void SetDefaults();

    // cardRoot + "/" + fileName: a root ending in '/' gives a doubled separator, which the
    // file system accepts, and an empty root means the file system's root folder.
    static std::string FilePath(const std::string& cardRoot, const char* fileName);
    // The message for a failed read or write with this errno; empty when the cause gets no
    // message (disk full, hardware error, busy file and the like).
    static std::u16string FileErrorMessage(int error);

private:
    uint64_t settingsFileBytes_ = 0;
};
