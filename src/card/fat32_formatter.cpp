/*
 * Formats a block device or an image file as a single FAT32 volume that starts at sector 0. The
 * target is first checked, opened and compared with the identity the caller chose, and nothing is
 * written until that has passed. Then the whole volume is cleared in chunks and the few sectors
 * that are not zero are written on top, so the boot sector, FATs and root directory depend on the
 * clearing having come first. One progress meter runs through both phases, and a false from its
 * callback ends the format at the next step.
 */
#include "card/fat32_formatter.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kZeroBufferBytes = 4 * kMiB;

// Closes the descriptor however the format ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// The volume id as formatters have long made it: date and time words added together.
uint32_t VolumeIdFromTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Gives 0 to 99, so it fits the low byte beside the seconds.
    const uint32_t hundredths = static_cast<uint32_t>(now.tv_nsec / 10000000);
    // For 15 March 2024, 10:20:30.50, the high word is 0x030F + 0x1E32 = 0x2141 and the low word
    // 0x0A14 + 0x07E8 = 0x11FC, which gives the id 0x214111FC.
    const uint32_t high =
        ((static_cast<uint32_t>(local.tm_mon + 1) << 8) | static_cast<uint32_t>(local.tm_mday)) +
        ((static_cast<uint32_t>(local.tm_sec) << 8) | hundredths);
    const uint32_t low =
        ((static_cast<uint32_t>(local.tm_hour) << 8) | static_cast<uint32_t>(local.tm_min)) +
        static_cast<uint32_t>(local.tm_year + 1900);
    return ((high & 0xFFFF) << 16) | (low & 0xFFFF);
}

// Writes at an explicit offset, so the descriptor's own position plays no part. A short write
// continues with the remainder, and `error` is set only when false is returned.
bool WriteAll(int fd, const uint8_t* data, uint64_t size, uint64_t offset, int* error) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = errno;
            return false;
        }
        // No progress and no errno: reported as an I/O error, since retrying could loop forever.
        if (written == 0) {
            *error = EIO;
            return false;
        }
        data += written;
        size -= static_cast<uint64_t>(written);
        offset += static_cast<uint64_t>(written);
    }
    return true;
}

// Tells "this target does not offer the operation", which leads to a slower method, from a real
// failure, which ends the format.
bool Unsupported(int error) {
    return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == ENOTTY;
}

// Reports the share of the work done, each percentage once, never 100 before the end.
class ProgressMeter {
public:
    ProgressMeter(const FatFormatProgress& progress, uint64_t total)
        : progress_(progress), total_(total == 0 ? 1 : total) {}

    bool Start() { return Report(0); }
    bool Advance(uint64_t bytes) {
        done_ += bytes;
        // Held at 99 even when all bytes are counted, because the final flush is still to come;
        // Finish alone reports 100.
        const uint64_t percent = done_ >= total_ ? 99 : done_ * 100 / total_;
        return Report(static_cast<int>(percent > 99 ? 99 : percent));
    }
    bool Finish() { return Report(100); }

private:
    bool Report(int percent) {
        // An unchanged percentage returns true without asking the callback, so a request to stop
        // is noticed when the number next rises. The false is handed out once, and the caller has
        // to act on it.
        if (percent <= last_) {
            return true;
        }
        last_ = percent;
        return !progress_ || progress_(percent);
    }

    const FatFormatProgress& progress_;
    uint64_t total_;
    uint64_t done_ = 0;
    // Below zero, so that the first report of 0 gets through.
    int last_ = -1;
};

// State kept from chunk to chunk: once `method` has dropped to written zeros it stays there, so
// later chunks do not retry what the target refused. The descriptor is borrowed, not closed here.
struct Clearing {
    int fd;
    bool blockDevice;
    FatClearMethod method;
    std::vector<uint8_t> zeros;
};

// Clears [offset, offset + length) by the current method, falling back to written zeros when
// the target does not offer the faster one.
bool ClearChunk(Clearing& clearing, uint64_t offset, uint64_t length, int* error) {
    if (clearing.method == FatClearMethod::kPunchHoles) {
        // A punched hole reads back as zeros without taking up disk space. Linux requires the
        // keep-size flag together with hole punching.
        if (::fallocate(clearing.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                        static_cast<off_t>(offset), static_cast<off_t>(length)) == 0) {
            return true;
        }
        if (!Unsupported(errno)) {
            *error = errno;
            return false;
        }
        // Falls through to the write loop below, so the chunk that was refused is still cleared.
        clearing.method = FatClearMethod::kWriteZeros;
    }
    if (clearing.method == FatClearMethod::kZeroOut) {
        // The ioctl takes a start and a length in bytes, both of which must fall on sector
        // boundaries.
        uint64_t range[2] = {offset, length};
        if (::ioctl(clearing.fd, BLKZEROOUT, range) == 0) {
            return true;
        }
        if (!Unsupported(errno)) {
            *error = errno;
            return false;
        }
        clearing.method = FatClearMethod::kWriteZeros;
    }
    // Allocated on first use; the faster methods never need the buffer.
    if (clearing.zeros.empty()) {
        clearing.zeros.assign(kZeroBufferBytes, 0);
    }
    for (uint64_t at = 0; at < length;) {
        const uint64_t piece = std::min<uint64_t>(kZeroBufferBytes, length - at);
        if (!WriteAll(clearing.fd, clearing.zeros.data(), piece, offset + at, error)) {
            return false;
        }
        at += piece;
    }
    // On a card the written zeros sit in the page cache until flushed; flushing each chunk
    // keeps the progress honest and the cache small.
    if (clearing.blockDevice && ::fdatasync(clearing.fd) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

// Works on a copy of the result, so the fields filled so far, such as the layout and volume id,
// reach the caller with the failure.
FatFormatResult Fail(FatFormatResult result, FatFormatCode code, std::string message) {
    result.code = code;
    result.message = std::move(message);
    return result;
}

}  // namespace

// `done` is called only once `started` is set; earlier failures come back through the return value
// alone.
FatFormatResult FormatFat32(const std::string& path, const FatFormatOptions& options,
                            const FatFormatProgress& progress, const FatFormatDone& done) {
    FatFormatResult result;
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        return Fail(result, FatFormatCode::kCannotOpen,
                    "Cannot open " + path + ": " + ErrnoText(errno) + ".");
    }
    const bool blockDevice = S_ISBLK(before.st_mode);
    if (!blockDevice && !S_ISREG(before.st_mode)) {
        return Fail(result, FatFormatCode::kNotTarget,
                    path + " is neither a card's device nor an image file.");
    }
    // O_EXCL on a block device fails while the kernel has it mounted or another program
    // holds it exclusively.
    const int flags = O_RDWR | O_CLOEXEC | (blockDevice ? O_EXCL : 0);
    FileDescriptor fd(::open(path.c_str(), flags));
    if (fd.get() < 0) {
        const int error = errno;
        return Fail(result, FatFormatCode::kCannotOpen,
                    error == EBUSY ? path + " is in use (mounted or opened by another program)."
                                   : "Cannot open " + path + ": " + ErrnoText(error) + ".");
    }
    struct stat info {};
    // The path could have come to name something else between stat and open, so the type is
    // checked again on the descriptor itself.
    if (::fstat(fd.get(), &info) != 0 || S_ISBLK(info.st_mode) != blockDevice) {
        return Fail(result, FatFormatCode::kChanged, path + " changed while it was opened.");
    }
    DeviceIdentity identity;
    uint32_t bytesPerSector = options.imageSectorBytes;
    if (blockDevice) {
        uint64_t size = 0;
        int sectorSize = 0;
        if (::ioctl(fd.get(), BLKGETSIZE64, &size) != 0 ||
            ::ioctl(fd.get(), BLKSSZGET, &sectorSize) != 0) {
            return Fail(result, FatFormatCode::kCannotOpen,
                        "Cannot read the size of " + path + ": " + ErrnoText(errno) + ".");
        }
        // The device number alone does not tell two cards in the same reader apart; the size and,
        // where the kernel offers it, the disk sequence number help to do so.
        identity = {true, static_cast<uint64_t>(info.st_rdev), 0, size, 0};
#ifdef BLKGETDISKSEQ
        uint64_t sequence = 0;
        if (::ioctl(fd.get(), BLKGETDISKSEQ, &sequence) == 0) {
            identity.diskSequence = sequence;
        }
#endif
        bytesPerSector = static_cast<uint32_t>(sectorSize);
    } else {
        identity = {false, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                    static_cast<uint64_t>(info.st_size), 0};
    }
    // The identity was read through the open descriptor, so what is compared here is what gets
    // written below.
    if (options.expected && !options.expected->SameAs(identity)) {
        return Fail(result, FatFormatCode::kChanged,
                    path + " is no longer the card that was chosen; nothing was written.");
    }

    result.started = true;
    // Every exit from here on passes through this. `done` runs while the descriptor is still open,
    // so a block device is still held exclusively during the callback.
    auto finish = [&](FatFormatResult outcome) {
        if (done) {
            done(outcome.code == FatFormatCode::kOk);
        }
        return outcome;
    };

    const Fat32LayoutCode layoutCode = ComputeFat32Layout(identity.sizeBytes, bytesPerSector,
                                                          options.maxClusterBytes, &result.layout);
    if (layoutCode != Fat32LayoutCode::kOk) {
        return finish(Fail(result, FatFormatCode::kLayout, Fat32LayoutMessage(layoutCode)));
    }
    const Fat32Layout& layout = result.layout;
    result.volumeId = options.volumeId != 0 ? options.volumeId : VolumeIdFromTime();

    const uint64_t volumeBytes = static_cast<uint64_t>(layout.totalSectors) * bytesPerSector;
    // One sector for each of the eight entries in `pieces` below; the two must change together.
    const uint64_t metadataBytes = 8ull * bytesPerSector;
    ProgressMeter meter(progress, volumeBytes + metadataBytes);
    auto cancelled = [&] {
        return finish(Fail(result, FatFormatCode::kCancelled, "The format was stopped."));
    };
    auto ioFailure = [&](int error) {
        return finish(Fail(result, FatFormatCode::kIoError,
                           "Writing to " + path + " failed: " + ErrnoText(error) + "."));
    };
    // Stopping at this first report leaves the target unwritten, though `done` is still called
    // with false.
    if (!meter.Start()) {
        return cancelled();
    }

    // Everything is cleared, the old boot sector first, so an interrupted format leaves no
    // volume that looks valid over stale data.
    Clearing clearing{fd.get(),
                      blockDevice,
                      options.writeZeros ? FatClearMethod::kWriteZeros
                      : blockDevice      ? FatClearMethod::kZeroOut
                                         : FatClearMethod::kPunchHoles,
                      {}};
    // About half a percent of the volume, rounded up to a whole MiB and at least 4 MiB. For 32
    // GiB, 163.84 MiB becomes 164 MiB, which makes 200 chunks. Stopping is possible only between
    // chunks.
    const uint64_t chunk =
        std::max<uint64_t>(kZeroBufferBytes, (volumeBytes / 200 + kMiB - 1) / kMiB * kMiB);
    for (uint64_t at = 0; at < volumeBytes;) {
        const uint64_t length = std::min(chunk, volumeBytes - at);
        int error = 0;
        if (!ClearChunk(clearing, at, length, &error)) {
            return ioFailure(error);
        }
        at += length;
        if (!meter.Advance(length)) {
            return cancelled();
        }
    }
    // Read after the loop, so it names the method actually ended with, not the one first tried.
    result.clearMethod = clearing.method;

    const std::vector<uint8_t> boot = BuildFat32BootSector(layout, result.volumeId);
    const std::vector<uint8_t> fsInfo = BuildFat32FsInfo(layout);
    const std::vector<uint8_t> fatHead = BuildFat32FirstFatSector(layout);
    std::vector<uint8_t> signatureOnly(bytesPerSector, 0);
    // The signature belongs at bytes 510 and 511 even when sectors are larger than 512 bytes.
    signatureOnly[510] = 0x55;
    signatureOnly[511] = 0xAA;
    // Points at the buffers above, which must outlive the writes. Only the first sector of each
    // FAT is listed: the rest must be zero, meaning free clusters, and a zeroed root directory is
    // an empty one.
    struct Piece {
        const std::vector<uint8_t>* data;
        uint64_t sector;
    };
    // FATs and the backup first, the primary boot sector last.
    const Piece pieces[] = {
        {&fatHead, layout.FatStartSector(0)},
        {&fatHead, layout.FatStartSector(1)},
        {&boot, Fat32Layout::kBackupBootSector},
        {&fsInfo, Fat32Layout::kBackupBootSector + 1},
        {&signatureOnly, Fat32Layout::kBackupBootSector + 2},
        {&signatureOnly, 2},
        {&fsInfo, Fat32Layout::kFsInfoSector},
        {&boot, 0},
    };
    for (const Piece& piece : pieces) {
        int error = 0;
        if (!WriteAll(fd.get(), piece.data->data(), piece.data->size(),
                      piece.sector * bytesPerSector, &error)) {
            return ioFailure(error);
        }
        if (!meter.Advance(bytesPerSector)) {
            return cancelled();
        }
    }
    // Success is reported only after this flush, as the writes above may still sit in the page
    // cache. For an image file it is the only flush.
    if (::fsync(fd.get()) != 0) {
        return ioFailure(errno);
    }
    if (blockDevice) {
        // The kernel still knows the old partitions; have it read the card again so that no
        // stale partition device is left over the new volume. The format stands either way.
        static_cast<void>(::ioctl(fd.get(), BLKRRPART));
    }
    result.code = FatFormatCode::kOk;
    // Everything is on the card; a request to stop at this point changes nothing.
    static_cast<void>(meter.Finish());
    return finish(result);
}
