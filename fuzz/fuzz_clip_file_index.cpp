// The export reads its own clip back before the clip gets its name, and marks a few fields of
// its index in place. On arbitrary bytes: the index read from memory and through a file must
// agree, every field it points at must lie inside the file, and the marks planned from it
// must change bytes only inside the file and leave its size as it was.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/clip_file_index.h"

namespace {

std::string InputFile(const uint8_t* data, size_t size) {
    static int fd = memfd_create("fuzz-clip", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        __builtin_trap();
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = pwrite(fd, data + done, size - done, off_t(done));
        if (wrote <= 0)
            __builtin_trap();
        done += size_t(wrote);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

bool Inside(uint64_t offset, uint64_t length, size_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<ClipFileIndex> memory = ReadClipFileIndex(data, size);
    const std::optional<ClipFileIndex> file = ReadClipFileIndex(InputFile(data, size));
    if (memory.has_value() != file.has_value())
        __builtin_trap();
    if (!memory)
        return 0;
    if (memory->tracks.size() != file->tracks.size() ||
        memory->movieDurationAt != file->movieDurationAt)
        __builtin_trap();
    if (memory->movieDurationAt != 0 &&
        !Inside(memory->movieDurationAt, uint64_t(memory->movieDurationWidth), size))
        __builtin_trap();
    for (size_t i = 0; i < memory->tracks.size(); ++i) {
        const ClipTrackIndex& track = memory->tracks[i];
        const ClipTrackIndex& other = file->tracks[i];
        if (track.samples != other.samples || track.mediaDuration != other.mediaDuration ||
            track.handler != other.handler || track.sampleEntry != other.sampleEntry)
            __builtin_trap();
        if ((track.flagsAt != 0 && !Inside(track.flagsAt, 3, size)) ||
            (track.handlerAt != 0 && !Inside(track.handlerAt, 4, size)) ||
            (track.editAt != 0 && !Inside(track.editAt, 2 * uint64_t(track.editWidth), size)) ||
            (track.trackDurationAt != 0 &&
             !Inside(track.trackDurationAt, uint64_t(track.trackDurationWidth), size)))
            __builtin_trap();
        // Any length converts without overflow.
        if (track.MediaMs() < 0 || track.ToMs(track.editMediaStart) < 0)
            __builtin_trap();
    }
    ClipFileMarks marks;
    marks.clipMs = size > 0 ? int64_t(data[0]) * 977 : 0;
    marks.soundLeadIn = size > 1 ? uint64_t(data[1]) * 64 : 0;
    for (const ClipFilePatch& patch : PlanClipFileMarks(*memory, marks)) {
        if (patch.bytes.empty() || !Inside(patch.offset, patch.bytes.size(), size))
            __builtin_trap();
    }
    return 0;
}
