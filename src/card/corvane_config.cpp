#include "card/corvane_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "foundation/stale_temporaries.h"
#include "foundation/text_codec.h"
#include "foundation/user_message.h"

namespace {

struct IndexField {
    const char16_t* name;
    size_t offset;
    size_t size;   // 4 or 2 bytes
    int32_t bias;  // stored value = index + bias
    int32_t defaultStored;
};

constexpr IndexField kIndexFields[] = {
    {u"se_level", 132, 4, 0, 2},   {u"ti_zone", 192, 4, -12, 9}, {u"re_frame", 148, 4, 0, 1},
    {u"re_quality", 184, 4, 1, 2}, {u"sp_volume", 160, 4, 0, 4}, {u"au_enable", 176, 2, 0, 1},
    {u"au_parking", 200, 4, 0, 1}, {u"pa_slevel", 220, 4, 0, 0},
};

const IndexField* FindField(std::u16string_view control) {
    for (const IndexField& field : kIndexFields) {
        if (control == field.name) {
            return &field;
        }
    }
    return nullptr;
}

int64_t ReadStored(const CSDConfig::Image& image, const IndexField& field) {
    uint32_t value = 0;
    for (size_t i = 0; i < field.size; ++i) {
        value |= uint32_t{image[field.offset + i]} << (8 * i);
    }
    if (field.size == 2) {
        return value;
    }
    return static_cast<int32_t>(value);
}

void WriteStored(CSDConfig::Image& image, const IndexField& field, int64_t stored) {
    const auto value = static_cast<uint32_t>(stored);
    for (size_t i = 0; i < field.size; ++i) {
        image[field.offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    // Closes now so that the caller sees the result (a deferred write error shows here).
    int Close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

void ShowFileError(int error) {
    const std::u16string text = CCorvaneConfig::FileErrorMessage(error);
    if (!text.empty()) {
        ShowUserMessage(UserMessage{text, u""});
    }
}

// Writes all of `size` bytes; on failure returns the errno (ENOSPC for a write that
// stalls), 0 on success.
int WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return ENOSPC;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0) {
        // Best effort: not every file system can sync a folder, and the data is already safe.
        (void)::fsync(fd.Get());
    }
}

// Replaces the file at `path` by `size` bytes. A file that cannot be created (no folder, no
// permission, a read-only file, not a regular file) fails silently like an open that fails;
// a failure after that shows the message for its cause. The old file stays intact until the
// new content is complete on the card.
bool ReplaceFile(const std::string& path, const uint8_t* data, size_t size) {
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || ::access(path.c_str(), W_OK) != 0)) {
        return false;
    }

    // A writer killed before its rename leaves its temporary file on the card; the camera
    // has no use for it.
    const size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash + 1);
    const std::string fileName = path.substr(slash + 1);
    RemoveStaleTemporaries(folder.empty() ? "." : folder, fileName);

    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int rawFd = -1;
    for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
        temporary = folder + TemporaryPrefix(fileName) + std::to_string(++counter);
        rawFd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (rawFd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (rawFd < 0) {
        return false;
    }
    UniqueFd fd(rawFd);
    if (exists) {
        // File systems without permissions (FAT) refuse this; the default mode is fine there.
        (void)::fchmod(fd.Get(), old.st_mode & 07777);
    }

    int error = WriteAll(fd.Get(), data, size);
    if (error == 0 && ::fsync(fd.Get()) != 0) {
        error = errno;
    }
    if (error == 0 && fd.Close() != 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        ShowFileError(error);
        return false;
    }
    SyncFolderOf(path);
    return true;
}

}  // namespace

CCorvaneConfig::CCorvaneConfig(std::u16string modelName) : CSDConfig(std::move(modelName)) {}

bool CCorvaneConfig::ReadConfig(const std::string& cardRoot) {
    const std::string path = FilePath(cardRoot, kSettingsFileName);
    // Non-blocking, so that a FIFO put in the file's place cannot hang the viewer; it is then
    // refused below like anything that is not a file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    Image read{};
    size_t total = 0;
    while (total < read.size()) {
        const ssize_t count = ::read(fd.Get(), read.data() + total, read.size() - total);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ShowFileError(errno);
            return false;
        }
        if (count == 0) {
            break;
        }
        total += static_cast<size_t>(count);
    }
    std::copy_n(read.begin(), total, image_.begin());
    settingsFileBytes_ = static_cast<uint64_t>(info.st_size);
    return true;
}

bool CCorvaneConfig::WriteConfig(const std::string& cardRoot) {
    return ReplaceFile(FilePath(cardRoot, kSettingsFileName), image_.data(), image_.size());
}

bool CCorvaneConfig::WriteDateTime(const std::string& cardRoot, std::u16string_view text) {
    const std::string bytes = Utf16ToUtf8(text);
    return ReplaceFile(FilePath(cardRoot, kClockFileName),
                       reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::u16string CCorvaneConfig::FormatDateTime(int year, int month, int day, int hour, int minute,
                                              int second) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d %02d %02d %02d %02d %02d", year, month, day, hour,
                  minute, second);
    return Latin1ToUtf16(text);
}

const std::vector<std::u16string>& CCorvaneConfig::IndexControlNames() {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> list;
        for (const IndexField& field : kIndexFields) {
            list.emplace_back(field.name);
        }
        return list;
    }();
    return names;
}

std::optional<int32_t> CCorvaneConfig::Index(std::u16string_view control) const {
    const IndexField* field = FindField(control);
    if (field == nullptr) {
        return std::nullopt;
    }
    // A damaged file may hold any value; the index saturates rather than wraps.
    const int64_t index = ReadStored(image_, *field) - field->bias;
    return static_cast<int32_t>(std::clamp<int64_t>(index, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool CCorvaneConfig::SetIndex(std::u16string_view control, int32_t index) {
    const IndexField* field = FindField(control);
    if (field == nullptr) {
        return false;
    }
    const int64_t stored = int64_t{index} + field->bias;
    const int64_t low = field->size == 2 ? 0 : std::numeric_limits<int32_t>::min();
    const int64_t high = field->size == 2 ? std::numeric_limits<uint16_t>::max()
                                          : std::numeric_limits<int32_t>::max();
    if (stored < low || stored > high) {
        return false;
    }
    WriteStored(image_, *field, stored);
    return true;
}

std::u16string CCorvaneConfig::CameraNumber() const {
    const auto* begin = reinterpret_cast<const char*>(image_.data() + kCameraNumberOffset);
    const std::string_view field(begin, kCameraNumberSize);
    return Utf8ToUtf16(field.substr(0, field.find('\0')));
}

bool CCorvaneConfig::SetCameraNumber(std::u16string_view text) {
    const std::string bytes = Utf16ToUtf8(text);
    size_t length = std::min(bytes.size(), kCameraNumberSize);
    // Never leave the first bytes of a character without the rest.
    while (length > 0 && length < bytes.size() &&
           (static_cast<unsigned char>(bytes[length]) & 0xc0) == 0x80) {
        --length;
    }
    std::copy_n(bytes.begin(), length, image_.begin() + kCameraNumberOffset);
    if (length < kCameraNumberSize) {
        image_[kCameraNumberOffset + length] = 0;
    }
    return length == bytes.size();
}

void CCorvaneConfig::SetDefaults() {
    std::fill_n(image_.begin() + kCameraNumberOffset, kCameraNumberSize, uint8_t{0});
    for (const IndexField& field : kIndexFields) {
        WriteStored(image_, field, field.defaultStored);
    }
}

std::string CCorvaneConfig::FilePath(const std::string& cardRoot, const char* fileName) {
    return cardRoot + "/" + fileName;
}

std::u16string CCorvaneConfig::FileErrorMessage(int error) {
    switch (error) {
        case ENOENT:
            return u"ERROR: File not found";
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return u"ERROR: All or part of the path is invalid.";
        case EMFILE:
        case ENFILE:
            return u"ERROR: The permitted number of open files has been exceeded.";
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return u"ERROR: The file could not be accessed.";
        case EBADF:
            return u"ERROR: Inavlid file handle.";
        // Disk full, hardware errors, busy or locked files: no message.
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EIO:
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
        case EBUSY:
        case ETXTBSY:
        case ENOLCK:
        case EDEADLK:
        case ESPIPE:
        case EOVERFLOW:
            return u"";
        default:
            return u"ERROR: An unspecified error occurred.";
    }
}
