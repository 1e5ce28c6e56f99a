#pragma once

#include <string>

// The one writer of an archive: an exclusive lock on ARCHIVE/.lock, held while the object
// lives and let go by the system when the process ends, however it ends. Readers take no lock.
class ArchiveWriterLock {
public:
    ArchiveWriterLock() = default;
    ~ArchiveWriterLock();
    ArchiveWriterLock(const ArchiveWriterLock&) = delete;
    ArchiveWriterLock& operator=(const ArchiveWriterLock&) = delete;

    // False with one sentence in *error when another writer holds the archive or the lock file
    // cannot be made.
    bool Acquire(const std::string& archiveRoot, std::string* error);

private:
    int m_fd = -1;
};
