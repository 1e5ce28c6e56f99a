/*
 * Takes the archive's writer lock as a flock() on a .lock file and keeps the descriptor open for
 * the object's life; closing it releases the lock.
 */
#include "archive/archive_writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ArchiveWriterLock::~ArchiveWriterLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool ArchiveWriterLock::Acquire(const std::string& archiveRoot, std::string* error) {
    const std::string path = archiveRoot + "/.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "Cannot lock the archive \"" + archiveRoot + "\": " + std::strerror(errno) + ".";
        return false;
    }
    // LOCK_NB fails at once instead of waiting for the other writer.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close() may overwrite errno.
        const int lockError = errno;
        ::close(fd);
        if (lockError == EWOULDBLOCK) {
            *error = "Another import or reindex is writing to the archive \"" + archiveRoot +
                     "\"; try again when it has finished.";
        } else {
            *error = "Cannot lock the archive \"" + archiveRoot +
                     "\": " + std::strerror(lockError) + ".";
        }
        return false;
    }
    // Set only on success, so a failed call leaves no descriptor behind.
    m_fd = fd;
    return true;
}
