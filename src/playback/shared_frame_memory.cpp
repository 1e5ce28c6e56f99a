/*
 * Makes GStreamer memory out of memfd files and remembers where each one is mapped, so that a
 * plain pixel pointer can be turned back into a descriptor and an offset. Once Enable has found
 * the allocator usable, the probe from OfferOnSinkPad adds it to raw video allocation queries. A
 * successful allocation enters the registry under its mapped start and leaves it on free. Find and
 * TakeFreed work on that registry under the mutex that allocating and freeing take too.
 */
#include "playback/shared_frame_memory.h"

#include <gst/allocators/allocators.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

struct Entry {
    GstMemory* memory = nullptr;
    // The whole file, prefix and padding included, since offsets count from the file's start.
    size_t size = 0;
    int fd = -1;
    uint64_t id = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<uintptr_t, Entry> byAddress;  // the start of each mapping
    std::vector<uint64_t> freed;
    uint64_t nextId = 1;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // lives as long as any memory may be freed
    return *registry;
}

}  // namespace

// An fd allocator that makes its own descriptors: anonymous shared memory, one a buffer.
struct TarkSharedFrameAllocator {
    GstFdAllocator parent;
};
struct TarkSharedFrameAllocatorClass {
    GstFdAllocatorClass parent_class;
};

G_DEFINE_TYPE(TarkSharedFrameAllocator, tark_shared_frame_allocator, GST_TYPE_FD_ALLOCATOR)

static GstMemory* tark_shared_frame_allocator_alloc(GstAllocator* allocator, gsize size,
                                                    GstAllocationParams* params) {
    const gsize prefix = params != nullptr ? params->prefix : 0;
    const gsize padding = params != nullptr ? params->padding : 0;
    const gsize total = prefix + size + padding;
    const int fd = memfd_create("tark-frame", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(total)) != 0) {
        close(fd);
        return nullptr;
    }
    // Kept mapped from here to its end, so the mapping found below is the one every frame
    // written into it uses.
    GstMemory* memory =
        gst_fd_allocator_alloc(allocator, fd, total, GST_FD_MEMORY_FLAG_KEEP_MAPPED);
    // The memory owns the descriptor only once this call has succeeded, so it is closed by hand
    // here but not in the failure below.
    if (memory == nullptr) {
        close(fd);
        return nullptr;
    }
    GstMapInfo map;
    // Mapped before the resize to get the address of the file's first byte: with a prefix of 64,
    // the resized memory would map 64 bytes further on and Find's offsets would be 64 too small.
    if (!gst_memory_map(memory, &map, GST_MAP_READWRITE)) {
        // This runs the free function below, which locks the registry, so the mutex must not be
        // held yet; it finds no entry.
        gst_memory_unref(memory);
        return nullptr;
    }
    const auto base = reinterpret_cast<uintptr_t>(map.data);
    gst_memory_unmap(memory, &map);
    gst_memory_resize(memory, static_cast<gssize>(prefix), size);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.byAddress[base] = Entry{memory, total, fd, registry.nextId++};
    return memory;
}

static void tark_shared_frame_allocator_free(GstAllocator* allocator, GstMemory* memory) {
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // The map is keyed by address, so the entry is sought by its memory. It must go before the
        // parent frees: afterwards another thread's allocation could get the same address or
        // GstMemory pointer, and this loop could remove the wrong entry.
        for (auto it = registry.byAddress.begin(); it != registry.byAddress.end(); ++it) {
            if (it->second.memory == memory) {
                registry.freed.push_back(it->second.id);
                registry.byAddress.erase(it);
                break;
            }
        }
    }
    GST_ALLOCATOR_CLASS(tark_shared_frame_allocator_parent_class)->free(allocator, memory);
}

static void tark_shared_frame_allocator_class_init(TarkSharedFrameAllocatorClass* klass) {
    GstAllocatorClass* allocatorClass = GST_ALLOCATOR_CLASS(klass);
    allocatorClass->alloc = tark_shared_frame_allocator_alloc;
    allocatorClass->free = tark_shared_frame_allocator_free;
}

static void tark_shared_frame_allocator_init(TarkSharedFrameAllocator* self) {
    // Frames are plain memory to everyone else: mapped, read and written as any other.
    GST_OBJECT_FLAG_UNSET(self, GST_ALLOCATOR_FLAG_CUSTOM_ALLOC);
}

namespace SharedFrameMemory {

GstAllocator* Allocator() {
    // Runs once even when several threads call; a failed probe leaves null for the life of the
    // process.
    static GstAllocator* allocator = []() -> GstAllocator* {
        const int probe = memfd_create("tark-frame-probe", MFD_CLOEXEC);
        if (probe < 0) {
            return nullptr;
        }
        close(probe);
        auto* made = static_cast<GstAllocator*>(
            g_object_new(tark_shared_frame_allocator_get_type(), nullptr));
        gst_object_ref_sink(made);
        return made;
    }();
    return allocator;
}

namespace {

std::atomic<bool> enabled{false};

GstPadProbeReturn OnQuery(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    // Read at each query, so a probe placed before Enable starts offering once it has been called.
    if (!enabled || query == nullptr || GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) {
        return GST_PAD_PROBE_OK;
    }
    GstCaps* caps = nullptr;
    gboolean needPool = FALSE;
    gst_query_parse_allocation(query, &caps, &needPool);
    if (caps == nullptr || gst_caps_get_size(caps) == 0 ||
        !gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-raw")) {
        return GST_PAD_PROBE_OK;
    }
    if (GstAllocator* allocator = Allocator()) {
        gst_query_add_allocation_param(query, allocator, nullptr);
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

void Enable() {
    enabled = Allocator() != nullptr;
}

bool Enabled() {
    return enabled;
}

GstPadProbe OfferOnSinkPad(GstPad* sinkPad) {
    if (sinkPad == nullptr || Allocator() == nullptr) {
        return {};
    }
    // Before the sink's own answer, which then adds what it adds.
    return GstPadProbe(
        sinkPad,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM | GST_PAD_PROBE_TYPE_PUSH),
        &OnQuery, nullptr);
}

bool Find(const void* pixels, size_t bytes, Piece* piece) {
    const auto address = reinterpret_cast<uintptr_t>(pixels);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // The first mapping that starts after the address; the one before it is the only candidate.
    // With mappings at 0x1000 and 0x9000, address 0x1800 finds 0x9000, steps back to 0x1000 and
    // has offset 0x800.
    auto it = registry.byAddress.upper_bound(address);
    if (it == registry.byAddress.begin()) {
        return false;
    }
    --it;
    const uintptr_t base = it->first;
    const Entry& entry = it->second;
    // The first test keeps the subtraction in the second from wrapping, and comparing with the
    // bytes left avoids an overflowing address + bytes. The range must end inside the file.
    if (address - base > entry.size || bytes > entry.size - (address - base)) {
        return false;
    }
    if (piece != nullptr) {
        *piece = Piece{entry.id, entry.fd, static_cast<size_t>(address - base), entry.size};
    }
    return true;
}

std::vector<uint64_t> TakeFreed() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<uint64_t> freed;
    freed.swap(registry.freed);
    return freed;
}

}  // namespace SharedFrameMemory
