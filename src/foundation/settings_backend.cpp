/*
 * Keeps settings in one text file and changes it by whole-file replacement. Reads look first at
 * the writes queued by an open batch, then load and parse the file anew. Writes are checked
 * against an empty document, then either queued or passed to Commit, which locks the folder,
 * rereads the file, applies the changes and renames a finished temporary file over the old one.
 * The helpers report their causes through errno, so Commit must pick it up before another call can
 * change it.
 */
#include "foundation/settings_backend.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/stale_temporaries.h"
#include "foundation/text_codec.h"

namespace {

// A settings file is a few kilobytes; anything far larger is not ours to load into memory.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

// Parsed as the initial content when no file exists yet; an existing but empty file does not
// receive it.
constexpr std::string_view kNewFileHeader =
    "; Settings of the TARK-810 viewer. Values: \"name\"=dword:<hex> or \"name\"=\"text\".\n";

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // The member is cleared before closing, so the destructor cannot close the same number again,
    // which might by then belong to another file. The result matters after writing, since close
    // can report a late write error.
    bool Close() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Missing lets Commit start a new file, while Failed makes it stop, so a file that could not be
// read is not overwritten.
enum class ReadResult { Ok, Missing, Failed };

// On failure errno holds the cause and bytes may hold a partial content. The mode is set only once
// a regular file of acceptable size is open, so the caller's preset survives when the file is
// missing.
ReadResult ReadWholeFile(const std::filesystem::path& path, std::string& bytes, mode_t& mode) {
    bytes.clear();
    // Non-blocking, so a FIFO put in the file's place cannot hang the program.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    // Examines the opened descriptor rather than the path, so the object checked is the one that
    // is read.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return ReadResult::Failed;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxFileSize) {
        errno = !S_ISREG(info.st_mode) ? EINVAL : EFBIG;
        return ReadResult::Failed;
    }
    // Keeps the permission bits without the file type, ready for fchmod on the replacement.
    mode = info.st_mode & 07777;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return ReadResult::Failed;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, size_t(n));
        // The size is checked again here because the file may grow after fstat.
        if (bytes.size() > size_t(kMaxFileSize)) {
            errno = EFBIG;
            return ReadResult::Failed;
        }
    }
    return ReadResult::Ok;
}

// One write may take only part of the data: if 4096 of 10000 bytes are accepted, the loop goes on
// with the remaining 5904. On false, errno tells why.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;  // a write that makes no progress: nowhere to put the bytes
            }
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Creates the folder and its missing parents, private to the user as configuration folders are.
bool MakeDirectories(const std::filesystem::path& dir) {
    struct stat info {};
    // An empty path counts as present; it is where the recursion ends for a relative path, as the
    // parent of "a" is empty.
    if (dir.empty() || ::stat(dir.c_str(), &info) == 0) {
        if (!dir.empty() && !S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        return true;
    }
    const std::filesystem::path parent = dir.parent_path();
    // The parent of "/" is "/" itself, so the comparison keeps the recursion from running forever.
    if (parent != dir && !MakeDirectories(parent)) {
        return false;
    }
    // Another process may create the folder between the stat and this call, so EEXIST is no
    // failure.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::filesystem::path AbsoluteFromEnvironment(const char* name) {
    const char* value = ::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

// Tries XDG_CONFIG_HOME, then HOME, then the user's entry in the password database, accepting
// absolute paths only. The result is empty when none of them helps, and callers must check for
// that.
std::filesystem::path DefaultFilePath() {
    std::filesystem::path base = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    if (base.empty()) {
        std::filesystem::path home = AbsoluteFromEnvironment("HOME");
        if (home.empty()) {
            struct passwd entry {};
            struct passwd* found = nullptr;
            char buffer[4096];
            if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 &&
                found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
                // pw_dir points into the local buffer, so the path has to take its copy before
                // this block ends.
                home = found->pw_dir;
            }
        }
        if (home.empty()) {
            return {};
        }
        base = home / ".config";
    }
    return base / "tark810" / "settings.reg";
}

// mkostemp's names for the temporary file: "." + the file's name + "." + six letters or digits.
bool IsOwnTemporary(std::string_view name, const std::string& fileName) {
    const std::string prefix = "." + fileName + ".";
    // For "settings.reg" the prefix has 14 characters, so only names of exactly 20 can match, such
    // as ".settings.reg.aB3xY9".
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    for (const char c : name.substr(prefix.size())) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// The first two arguments must already be folded, which spares the caller's loop from folding the
// sought address at every step.
bool SameAddress(const std::u16string& sectionKey, const std::u16string& nameKey, SettingsRoot root,
                 std::u16string_view subkey, std::u16string_view name) {
    return sectionKey == SettingsDocument::SectionKey(SettingsRootName(root), subkey) &&
           nameKey == FoldCase(name);
}

}  // namespace

std::u16string_view SettingsRootName(SettingsRoot root) {
    return root == SettingsRoot::LocalMachine ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER";
}

SettingsBackend::~SettingsBackend() {
    // Writes are still queued here only if a batch is open when the backend ends; they are saved
    // rather than dropped.
    if (!pending_.empty()) {
        Commit(pending_);
    }
}

SettingsBackend& SettingsBackend::Shared() {
    static SettingsBackend backend;
    return backend;
}

void SettingsBackend::SetFilePath(std::filesystem::path path) {
    explicitPath_ = std::move(path);
}

std::filesystem::path SettingsBackend::FilePath() const {
    return explicitPath_.empty() ? DefaultFilePath() : explicitPath_;
}

bool SettingsBackend::ReadDword(SettingsRoot root, std::u16string_view subkey,
                                std::u16string_view name, uint32_t& value) const {
    SettingsValue found;
    if (!Read(root, subkey, name, SettingsValueType::Dword, found)) {
        return false;
    }
    value = found.dword;
    return true;
}

bool SettingsBackend::ReadText(SettingsRoot root, std::u16string_view subkey,
                               std::u16string_view name, std::u16string& value) const {
    SettingsValue found;
    if (!Read(root, subkey, name, SettingsValueType::Text, found)) {
        return false;
    }
    value = std::move(found.text);
    return true;
}

bool SettingsBackend::WriteDword(SettingsRoot root, std::u16string_view subkey,
                                 std::u16string_view name, uint32_t value) {
    SettingsValue stored;
    stored.type = SettingsValueType::Dword;
    stored.dword = value;
    return Write(root, subkey, name, std::move(stored));
}

bool SettingsBackend::WriteText(SettingsRoot root, std::u16string_view subkey,
                                std::u16string_view name, std::u16string_view value) {
    SettingsValue stored;
    stored.type = SettingsValueType::Text;
    stored.text = value;
    return Write(root, subkey, name, std::move(stored));
}

bool SettingsBackend::Read(SettingsRoot root, std::u16string_view subkey, std::u16string_view name,
                           SettingsValueType type, SettingsValue& value) const {
    // A value written in the open batch is the current one, whatever the file says.
    const std::u16string sectionKey = SettingsDocument::SectionKey(SettingsRootName(root), subkey);
    const std::u16string nameKey = FoldCase(name);
    // Searched from the newest back, so the last of several writes to the same address wins.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (SameAddress(sectionKey, nameKey, it->root, it->subkey, it->name)) {
            // A pending value of the other type hides the file's value too, just as it will once
            // it is committed.
            if (it->value.type != type) {
                return false;
            }
            value = it->value;
            return true;
        }
    }

    const std::filesystem::path path = FilePath();
    if (path.empty()) {
        return false;
    }
    std::string bytes;
    mode_t mode = 0;
    if (ReadWholeFile(path, bytes, mode) != ReadResult::Ok) {
        return false;
    }
    SettingsDocument document;
    document.Parse(bytes);
    const SettingsValue* found = document.Find(SettingsRootName(root), subkey, name);
    if (found == nullptr || found->type != type) {
        return false;
    }
    // Copied out because found points into the local document.
    value = *found;
    return true;
}

bool SettingsBackend::Write(SettingsRoot root, std::u16string_view subkey, std::u16string_view name,
                            SettingsValue value) {
    // Refuse what the file cannot hold now, not when the batch ends.
    SettingsDocument probe;
    // The probe needs the value intact, so it must come before the move into the queue entry.
    if (!probe.Set(SettingsRootName(root), subkey, name, value)) {
        return false;
    }
    PendingWrite write{root, std::u16string(subkey), std::u16string(name), std::move(value)};
    if (batchDepth_ > 0) {
        pending_.push_back(std::move(write));
        return true;
    }
    return Commit({std::move(write)});
}

bool SettingsBackend::Commit(const std::vector<PendingWrite>& writes) {
    // Cleared first, so that each early return below counts as a failure.
    lastCommitOk_ = false;
    lastCommitError_.clear();
    const auto fail = [this](int error) {
        lastCommitError_ = std::strerror(error);
        return false;
    };
    std::filesystem::path path = FilePath();
    if (path.empty()) {
        lastCommitError_ = "there is no home folder to keep it in";
        return false;
    }
    // Replace what a link points to rather than the link itself.
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        std::filesystem::path target = std::filesystem::canonical(path, error);
        if (!error) {
            path = std::move(target);
        }
    }
    // Taken after the link is resolved: the temporary file must lie beside the real file, because
    // rename does not work across file systems.
    const std::filesystem::path dir = path.parent_path();
    if (!MakeDirectories(dir)) {
        return fail(errno);
    }

    // Serialises read-modify-write cycles of cooperating instances. The lock is advisory and
    // taken on the folder, which the rename below does not replace.
    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool locked = false;
    if (dirFd.valid()) {
        int rc = 0;
        // Waits until the lock is free and retries when a signal interrupts. The lock lasts until
        // dirFd is closed on return, and so covers the rename.
        while ((rc = ::flock(dirFd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        locked = rc == 0;
    }
    // Every writer holds the lock while its temporary file exists, so one found now was left
    // by a writer that was killed.
    if (locked) {
        const std::string fileName = path.filename().string();
        RemoveTemporaries(dir.string(), [&fileName](std::string_view name) {
            return IsOwnTemporary(name, fileName);
        });
    }

    std::string original;
    // Used for a new file only; an existing file's own mode replaces it in the next call.
    mode_t mode = 0600;
    // Has to follow the locking, or a change committed by another instance in the meantime would
    // be overwritten with older content.
    const ReadResult read = ReadWholeFile(path, original, mode);
    if (read == ReadResult::Failed) {
        return fail(errno);
    }
    SettingsDocument document;
    document.Parse(read == ReadResult::Ok ? std::string_view(original) : kNewFileHeader);
    // Applied in the order they were made, so the later of two writes to one address stays. Write
    // has already probed each of them.
    for (const PendingWrite& write : writes) {
        document.Set(SettingsRootName(write.root), write.subkey, write.name, write.value);
    }
    const std::string updated = document.Serialize();
    // Storing values that are already there leaves the file untouched and counts as success.
    if (read == ReadResult::Ok && updated == original) {
        lastCommitOk_ = true;
        return true;
    }

    // mkostemp overwrites the six X characters in place, so this string afterwards holds the real
    // name that rename and unlink need. IsOwnTemporary must match any change to the pattern.
    std::string temporary = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    FileDescriptor out(fault_ == Fault::CreateTemporary ? -1
                                                        : ::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid()) {
        return fail(fault_ == Fault::CreateTemporary ? EACCES : errno);
    }
    // The first failing step's cause is the one the user is told; the chain follows the steps'
    // order, so two of its branches read errno alike.
    int cause = 0;
    // An injected fault takes the place of the real step. The data must be flushed before the
    // rename, or a crash could leave the final name on a file whose content never reached the
    // disk.
    if (fault_ == Fault::WriteData) {
        cause = ENOSPC;
        // NOLINTNEXTLINE(bugprone-branch-clone)
    } else if (::fchmod(out.get(), mode) != 0 || !WriteAll(out.get(), updated)) {
        cause = errno;
    } else if (fault_ == Fault::Sync) {
        cause = EIO;
    } else if (::fsync(out.get()) != 0) {
        cause = errno;
    }
    // Close stands first in the condition so that it runs even after an earlier failure, whose
    // cause is then kept.
    if (!out.Close() && cause == 0) {
        cause = errno;
    }
    // Reached with cause 0 only if the temporary file is complete. The rename swaps it in as one
    // step, so readers see either the old file or the new one.
    if (cause == 0 && fault_ == Fault::Rename) {
        cause = EBUSY;
    } else if (cause == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        cause = errno;
    }
    if (cause != 0) {
        ::unlink(temporary.c_str());
        return fail(cause);
    }
    // The rename itself reaches the disk only with its folder.
    if (dirFd.valid()) {
        ::fsync(dirFd.get());
    }
    lastCommitOk_ = true;
    return true;
}

SettingsBackend::Batch::Batch(SettingsBackend& backend) : backend_(backend) {
    ++backend_.batchDepth_;
}

// Only the outermost batch commits: with two nested, the inner end lowers the depth from 2 to 1
// and returns, the outer one reaches 0 and writes.
SettingsBackend::Batch::~Batch() {
    if (--backend_.batchDepth_ > 0) {
        return;
    }
    // The queue is emptied before the commit, so writes that fail here are not tried again. A
    // destructor returns nothing; the outcome is left in LastCommitSucceeded and LastCommitError.
    std::vector<PendingWrite> writes = std::move(backend_.pending_);
    backend_.pending_.clear();
    if (!writes.empty()) {
        backend_.Commit(writes);
    }
}
