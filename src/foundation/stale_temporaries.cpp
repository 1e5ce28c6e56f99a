/*
 * Deletes leftover temporary files from a folder, chosen by a predicate on the file name.
 * TemporaryPrefix puts the process id into a name and WriterOf reads it back, so the two must keep
 * the same layout. RemoveStaleTemporaries uses that id to spare files whose writer is another live
 * process.
 */
#include "foundation/stale_temporaries.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>

namespace {

constexpr std::string_view kTemporaryMark = ".tmp";

// The id of the process that made `name`, when it is a temporary of `fileName`.
bool WriterOf(std::string_view name, std::string_view fileName, pid_t* pid) {
    if (name.size() <= fileName.size() + kTemporaryMark.size() ||
        name.substr(0, fileName.size()) != fileName ||
        name.substr(fileName.size(), kTemporaryMark.size()) != kTemporaryMark) {
        return false;
    }
    const std::string_view rest = name.substr(fileName.size() + kTemporaryMark.size());
    long long value = 0;
    // For file name "a.xml", "a.xml.tmp123-x" leaves "123-x" here and yields 123. The end test
    // must come before the dash test, which reads *end. Zero and negative ids are refused because
    // kill would take them as process groups.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() ||
        *end != '-' || value <= 0 || value > INT32_MAX) {
        return false;
    }
    *pid = static_cast<pid_t>(value);
    return true;
}

// Signal 0 delivers nothing; kill only checks that the process exists and may be signalled.
bool ProcessRuns(pid_t pid) {
    // EPERM: it runs, under another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

void RemoveTemporaries(const std::string& folder,
                       const std::function<bool(std::string_view name)>& isStale) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code statusError;
        // is_regular_file follows links, so the symlink test is what keeps a link to a regular
        // file out.
        if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        if (isStale(name)) {
            // Best effort: one that cannot be removed does not stop the write.
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

std::string TemporaryPrefix(std::string_view fileName) {
    return std::string(fileName) + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-";
}

void RemoveStaleTemporaries(const std::string& folder, std::string_view fileName) {
    const pid_t self = ::getpid();
    RemoveTemporaries(folder, [&](std::string_view name) {
        pid_t pid = 0;
        return WriterOf(name, fileName, &pid) && (pid == self || !ProcessRuns(pid));
    });
}
