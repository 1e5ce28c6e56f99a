// Loaded before the program under test (LD_PRELOAD), this makes the file system fail reads
// of one byte range of one file with EIO, as a card with a bad stretch does: a read that
// starts before the range gives the bytes up to it, one inside it fails. The file and the range
// come from TARK_FAIL_READS="PATH:START:END" (END excluded). Every other read goes through.
#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): asks glibc for RTLD_NEXT
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static int configured;
static dev_t bad_dev;
static ino_t bad_ino;
static uint64_t bad_start, bad_end;

static void configure(void) {
    if (configured) {
        return;
    }
    configured = -1;
    const char* text = getenv("TARK_FAIL_READS");
    if (text == NULL) {
        return;
    }
    char path[4096];
    const char* end_colon = strrchr(text, ':');
    if (end_colon == NULL || end_colon == text) {
        return;
    }
    const char* start_colon = end_colon - 1;
    while (start_colon > text && *start_colon != ':') {
        --start_colon;
    }
    if (*start_colon != ':' || (size_t)(start_colon - text) >= sizeof path) {
        return;
    }
    memcpy(path, text, (size_t)(start_colon - text));
    path[start_colon - text] = '\0';
    struct stat info;
    if (stat(path, &info) != 0) {
        return;
    }
    bad_dev = info.st_dev;
    bad_ino = info.st_ino;
    bad_start = strtoull(start_colon + 1, NULL, 10);
    bad_end = strtoull(end_colon + 1, NULL, 10);
    configured = 1;
}

// How many of `count` bytes at `offset` of `fd` may be read: all of them, fewer (up to the
// bad range), or -1 for a read that fails.
static ssize_t allowed(int fd, uint64_t offset, size_t count) {
    configure();
    struct stat info;
    if (configured != 1 || count == 0 || fstat(fd, &info) != 0 || info.st_dev != bad_dev ||
        info.st_ino != bad_ino || offset + count <= bad_start || offset >= bad_end) {
        return (ssize_t)count;
    }
    if (offset < bad_start) {
        return (ssize_t)(bad_start - offset);
    }
    return -1;
}

typedef ssize_t (*read_function)(int, void*, size_t);
typedef ssize_t (*pread_function)(int, void*, size_t, off_t);

ssize_t read(int fd, void* buffer, size_t count) {
    static read_function real = NULL;
    if (real == NULL) {
        real = (read_function)dlsym(RTLD_NEXT, "read");
    }
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
        const ssize_t may = allowed(fd, (uint64_t)at, count);
        if (may < 0) {
            errno = EIO;
            return -1;
        }
        count = (size_t)may;
    }
    return real(fd, buffer, count);
}

static ssize_t pread_common(int fd, void* buffer, size_t count, off_t offset, pread_function real) {
    const ssize_t may = allowed(fd, (uint64_t)offset, count);
    if (may < 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, (size_t)may, offset);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static pread_function real = NULL;
    if (real == NULL) {
        real = (pread_function)dlsym(RTLD_NEXT, "pread");
    }
    return pread_common(fd, buffer, count, offset, real);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    static pread_function real = NULL;
    if (real == NULL) {
        real = (pread_function)dlsym(RTLD_NEXT, "pread64");
    }
    return pread_common(fd, buffer, count, offset, real);
}
