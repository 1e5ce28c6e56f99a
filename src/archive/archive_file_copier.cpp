/*
 * Copies one file to a place under the archive root, hashing it with SHA-256 on the way. The data
 * goes to a hidden temporary file in the destination folder, is synced to disk and only then
 * renamed, so the final name does not show a half-written copy. Files above one piece use two
 * buffers in turn, shared with a hashing thread. Every way out is a CopyResult, whose sentence on
 * failure is built from errno; helpers therefore leave errno set, and callers save it before
 * cleaning up.
 */
#include "archive/archive_file_copier.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/sha256_stream.h"

namespace {

constexpr const char* kTemporarySuffix = ".partial";

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // May be called twice: the descriptor is forgotten even when close() fails, since Linux has
    // released the number by then and another open may already have it. The result matters for
    // written files, as some file systems report a late write error here.
    int Close() {
        const int result = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// "a/b" gives "a" and "b" gives ".". "/b" gives an empty string, which MakeFolders takes as the
// end of its climb.
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write() may take fewer bytes than asked, so the rest is offered again until none is left. On
// false, errno tells the reason; a write of 0 bytes sets none, so it is reported as a full disk
// rather than tried forever.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            if (done == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

// rename() that refuses to replace an existing file; link and unlink where the file system
// has no such rename.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two mean that the file system or the kernel lacks the flag; other errors, EEXIST among
    // them, are final. link() also fails with EEXIST on a taken name, so the caller sees the same
    // errno either way.
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        return -1;
    }
    ::unlink(from.c_str());
    return 0;
}

// Hashes the pieces of a copy on a thread of its own, so the hash (the slowest part of a copy
// out of the page cache) runs while the next piece is read and this one written. One piece
// is in hand at a time: Add() returns once the piece before is hashed, so its buffer may be
// read into again.
class BackgroundHasher {
public:
    BackgroundHasher() : m_thread([this] { Run(); }) {}
    // A piece still in hand is hashed to its end before the thread leaves, so the buffer behind it
    // must live until this returns.
    ~BackgroundHasher() {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    BackgroundHasher(const BackgroundHasher&) = delete;
    BackgroundHasher& operator=(const BackgroundHasher&) = delete;

    void Add(const uint8_t* data, size_t size) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_data == nullptr; });
        m_data = data;
        m_size = size;
        m_changed.notify_all();
    }
    // Waits for the last piece.
    std::string FinishHex() {
        // Once m_data is null the worker is no longer inside m_hash, so this thread may use it
        // under the lock.
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_data == nullptr; });
        return m_hash.FinishHex();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_changed.wait(hold, [this] { return m_data != nullptr || m_stop; });
            if (m_data == nullptr) {
                return;
            }
            const uint8_t* data = m_data;
            const size_t size = m_size;
            // Hashing runs without the lock, so the destructor can set m_stop meanwhile. m_data
            // stays set until the hash is done, and that is what holds back Add() and FinishHex().
            hold.unlock();
            m_hash.Add(data, size);
            hold.lock();
            m_data = nullptr;
            m_changed.notify_all();
        }
    }

    Sha256Stream m_hash;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // The single slot between the two threads: set by Add(), cleared by Run(), null while no piece
    // is waiting or being hashed. m_changed signals both changes.
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_stop = false;
    std::thread m_thread;  // last: starts once the rest is ready
};

// The hash of a copy: inline for a file of one piece, on a thread of its own for the others.
class CopyHash {
public:
    explicit CopyHash(bool background) {
        if (background) {
            m_background = std::make_unique<BackgroundHasher>();
        }
    }
    // With the background hasher the data is borrowed, not copied: it must stay unchanged until
    // the next Add() or FinishHex() returns.
    void Add(const uint8_t* data, size_t size) {
        if (m_background) {
            m_background->Add(data, size);
        } else {
            m_inline.Add(data, size);
        }
    }
    std::string FinishHex() {
        return m_background ? m_background->FinishHex() : m_inline.FinishHex();
    }

private:
    Sha256Stream m_inline;
    std::unique_ptr<BackgroundHasher> m_background;
};

CopyResult Failure(CopyOutcome outcome, std::string sentence) {
    CopyResult result;
    result.outcome = outcome;
    result.sentence = std::move(sentence);
    return result;
}

}  // namespace

// "trip.a.mp4" becomes ".trip_a_mp4.partial": the leading dot hides it, and with the inner dots
// replaced the suffix is its only extension.
std::string TemporaryNameFor(const std::string& name) {
    std::string stem = name;
    for (char& c : stem) {
        if (c == '.') {
            c = '_';
        }
    }
    return "." + stem + kTemporarySuffix;
}

bool IsArchiveTemporaryName(const std::string& name) {
    const size_t suffix = std::strlen(kTemporarySuffix);
    // At least one character must stand between the dot and the suffix: ".x.partial" (10
    // characters) passes, ".partial" alone does not.
    return name.size() > suffix + 1 && name[0] == '.' &&
           name.compare(name.size() - suffix, suffix, kTemporarySuffix) == 0;
}

// Counts the blocks open to ordinary users, not those reserved for root. On failure *bytes is left
// as it was, so callers set it to 0 first.
bool FreeBytesAt(const std::string& folder, uint64_t* bytes) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        return false;
    }
    *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

// Decimal units, not powers of 1024: 1500000 gives "1.5 MB" and 999 gives "999 bytes".
std::string ByteCountText(uint64_t bytes) {
    char text[32];
    if (bytes >= 1000ull * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    } else if (bytes >= 1000ull * 1000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else if (bytes >= 1000) {
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

bool MakeFolders(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    const std::string parent = ParentOf(folder);
    // Missing parents are made first, from the top down. The climb ends at an existing folder, at
    // the empty parent of "/x", or at ".", which is its own parent.
    if (parent != folder && !parent.empty() && !MakeFolders(parent)) {
        return false;
    }
    // EEXIST counts as success, because someone else may have made the folder since the stat()
    // above.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        return false;
    }
    SyncFolder(parent);
    return true;
}

// Puts the folder's entries on disk, which syncing a file alone does not promise for its name. A
// failure is not reported: the new folder or file is already in place by then.
void SyncFolder(const std::string& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        ::fsync(fd.get());
    }
}

// `relativePath` is taken below `archiveRoot`, and missing folders are made. `expectedSize` serves
// the space check and the choice of hashing; the copy itself runs to the end of the source.
// `progress` may be empty and gets the total written so far, on the calling thread; `cancel` may
// be null.
CopyResult CopyIntoArchive(const std::string& source, const std::string& archiveRoot,
                           const std::string& relativePath, uint64_t expectedSize,
                           const std::function<void(uint64_t)>& progress,
                           const std::atomic<bool>* cancel) {
    const std::string finalPath = archiveRoot + "/" + relativePath;
    const std::string folder = ParentOf(finalPath);
    if (!MakeFolders(folder)) {
        return Failure(CopyOutcome::kWriteFailed, "Cannot make the archive folder \"" + folder +
                                                      "\": " + std::strerror(errno) + ".");
    }
    const auto noSpace = [&](uint64_t freeBytes) {
        const uint64_t needed = expectedSize + kArchiveSpareBytes;
        return Failure(CopyOutcome::kNoSpace,
                       "The archive \"" + archiveRoot + "\" is full: \"" + BaseOf(source) +
                           "\" needs " + ByteCountText(needed) + " and the disk has " +
                           ByteCountText(freeBytes) + " free, " +
                           ByteCountText(needed > freeBytes ? needed - freeBytes : 0) +
                           " too little.");
    };
    uint64_t freeBytes = 0;
    // Asked of the destination folder, which is why it is made first. If the free space cannot be
    // learnt, the copy goes ahead and a full disk shows up in the write.
    if (FreeBytesAt(folder, &freeBytes) && freeBytes < expectedSize + kArchiveSpareBytes) {
        return noSpace(freeBytes);
    }

    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        return Failure(CopyOutcome::kReadFailed,
                       "Cannot read \"" + source + "\": " + std::strerror(errno) + ".");
    }
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // In the same folder as the final file, because a rename cannot cross file systems. O_TRUNC
    // below lets a leftover from an interrupted copy be overwritten.
    const std::string temporary = folder + "/" + TemporaryNameFor(BaseOf(finalPath));
    FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        return Failure(CopyOutcome::kWriteFailed,
                       "Cannot write \"" + temporary + "\": " + std::strerror(errno) + ".");
    }
    // close() and unlink() may change errno, so the failure paths below save it before calling
    // this.
    const auto dropTemporary = [&] {
        out.Close();
        ::unlink(temporary.c_str());
    };

    constexpr size_t kPiece = 1 << 20;
    // Two pieces: one is hashed while the other is read and written. The hasher is let go
    // before the buffers (declared after them), whatever ends the copy.
    std::vector<uint8_t> pieces[2] = {std::vector<uint8_t>(kPiece), std::vector<uint8_t>()};
    // A file of exactly 1048576 bytes is hashed inline with one buffer; one byte more brings in
    // the thread and the second buffer.
    CopyHash hash(expectedSize > kPiece);
    if (expectedSize > kPiece) {
        pieces[1].resize(kPiece);
    }
    size_t current = 0;
    uint64_t written = 0;
    for (;;) {
        std::vector<uint8_t>& buffer = pieces[current];
        // Looked at before each read, so a cancel takes effect after at most the piece in
        // progress.
        if (cancel != nullptr && cancel->load()) {
            dropTemporary();
            return Failure(CopyOutcome::kCancelled, "The import was cancelled.");
        }
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            dropTemporary();
            return Failure(CopyOutcome::kReadFailed, "Cannot read \"" + source + "\" at byte " +
                                                         std::to_string(written) + ": " +
                                                         std::strerror(error) + ".");
        }
        if (got == 0) {
            break;
        }
        // Handed over before the write, so hashing and writing overlap. The hash covers the bytes
        // as read from the source.
        hash.Add(buffer.data(), static_cast<size_t>(got));
        if (!WriteAll(out.get(), buffer.data(), static_cast<size_t>(got))) {
            const int error = errno;
            dropTemporary();
            if (error == ENOSPC || error == EDQUOT) {
                uint64_t nowFree = 0;
                FreeBytesAt(folder, &nowFree);
                return noSpace(nowFree);
            }
            return Failure(CopyOutcome::kWriteFailed,
                           "Cannot write \"" + temporary + "\": " + std::strerror(error) + ".");
        }
        written += static_cast<uint64_t>(got);
        if (!pieces[1].empty()) {
            // Piece 0 may still be being hashed while piece 1 is read into. The Add() of piece 1
            // waits for piece 0, so buffer 0 is free again when its turn comes.
            current ^= 1;
        }
        if (progress) {
            progress(written);
        }
    }
    // Synced before the rename; otherwise a power cut could leave the final name on a file whose
    // data never reached the disk. If fsync() fails, close() is skipped here and dropTemporary()
    // does it.
    if (::fsync(out.get()) != 0 || out.Close() != 0) {
        const int error = errno;
        dropTemporary();
        if (error == ENOSPC || error == EDQUOT) {
            uint64_t nowFree = 0;
            FreeBytesAt(folder, &nowFree);
            return noSpace(nowFree);
        }
        return Failure(CopyOutcome::kWriteFailed,
                       "Cannot write \"" + temporary + "\": " + std::strerror(error) + ".");
    }
    if (RenameNoReplace(temporary, finalPath) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        // The file that took the name stays untouched and this copy is dropped, with an outcome of
        // its own so the caller can tell it from a write error.
        if (error == EEXIST) {
            return Failure(CopyOutcome::kPlaceTaken,
                           "\"" + finalPath + "\" appeared while it was copied.");
        }
        return Failure(CopyOutcome::kWriteFailed,
                       "Cannot rename \"" + temporary + "\": " + std::strerror(error) + ".");
    }
    SyncFolder(folder);
    CopyResult result;
    result.outcome = CopyOutcome::kCopied;
    // May wait here for the thread to finish the last piece, whose buffer is still in scope.
    result.sha256 = hash.FinishHex();
    result.bytes = written;
    return result;
}
