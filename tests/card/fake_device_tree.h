#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "card/removable_drive.h"

// A device tree in a temporary folder: /sys/block entries, plain files standing in for the
// device nodes, a mountinfo and a swaps file. Removed when the object goes.
class FakeDeviceTree {
public:
    FakeDeviceTree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tark-devices-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
        }
        root_ = pattern;
        std::filesystem::create_directories(root_ / "sys" / "block");
        std::filesystem::create_directories(root_ / "dev" / "disk" / "by-label");
        Write("mountinfo", "");
        Write("swaps", "Filename\tType\tSize\tUsed\tPriority\n");
    }
    ~FakeDeviceTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FakeDeviceTree(const FakeDeviceTree&) = delete;
    FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

    DeviceRoots Roots() const {
        DeviceRoots roots;
        roots.sys = (root_ / "sys").string();
        roots.dev = (root_ / "dev").string();
        roots.mountInfo = (root_ / "mountinfo").string();
        roots.swaps = (root_ / "swaps").string();
        roots.processes = (root_ / "proc").string();
        roots.blockNodesOnly = false;
        return roots;
    }
    std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }
    std::filesystem::path Sys(const std::string& name) const {
        return root_ / "sys" / "block" / name;
    }

    // A whole-disk entry; `bytes` is the medium's size (0: a reader without a card). The
    // stand-in node is a sparse file of that size unless `node` is false.
    void AddDisk(const std::string& name, bool removable, uint64_t bytes, uint32_t major,
                 uint32_t minor, bool node = true) {
        const std::filesystem::path base = Sys(name);
        std::filesystem::create_directories(base / "queue");
        std::filesystem::create_directories(base / "holders");
        Write(base / "removable", removable ? "1\n" : "0\n");
        Write(base / "size", std::to_string(bytes / 512) + "\n");
        Write(base / "ro", "0\n");
        Write(base / "dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
        Write(base / "queue" / "logical_block_size", "512\n");
        if (node) {
            Write(root_ / "dev" / name, "");
            std::filesystem::resize_file(root_ / "dev" / name, bytes);
        }
    }
    void AddPartition(const std::string& disk, const std::string& name, uint32_t major,
                      uint32_t minor) {
        const std::filesystem::path base = Sys(disk) / name;
        std::filesystem::create_directories(base);
        Write(base / "partition", "1\n");
        Write(base / "dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
        Write(root_ / "dev" / name, "");
    }
    void AddLabel(const std::string& linkName, const std::string& target) {
        std::filesystem::create_symlink("../../" + target,
                                        root_ / "dev" / "disk" / "by-label" / linkName);
    }
    void SetMountInfo(const std::string& text) { Write("mountinfo", text); }
    // A loop device bound to `backingFile` (the text sysfs shows, line end included).
    void AddLoop(const std::string& name, const std::string& backingFile, uint32_t major,
                 uint32_t minor) {
        const std::filesystem::path base = Sys(name);
        std::filesystem::create_directories(base / "loop");
        Write(base / "loop" / "backing_file", backingFile + "\n");
        Write(base / "dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
    }
    // Descriptor `fd` of process `pid` open on `target` with these open flags (octal in
    // fdinfo, as the kernel writes them).
    void AddOpenFile(int pid, const std::string& command, int fd, const std::string& target,
                     int flags) {
        const std::filesystem::path base = root_ / "proc" / std::to_string(pid);
        std::filesystem::create_directories(base / "fd");
        std::filesystem::create_directories(base / "fdinfo");
        Write(base / "comm", command + "\n");
        std::filesystem::create_symlink(target, base / "fd" / std::to_string(fd));
        char octal[32];
        std::snprintf(octal, sizeof octal, "0%o", static_cast<unsigned>(flags));
        Write(base / "fdinfo" / std::to_string(fd),
              std::string("pos:\t0\nflags:\t") + octal + "\nmnt_id:\t29\nino:\t1\n");
    }
    void AddSwap(const std::string& path) {
        std::ofstream(root_ / "swaps", std::ios::app) << path << "\tpartition\t1024\t0\t-2\n";
    }
    void Write(const std::filesystem::path& path, const std::string& text) {
        const std::filesystem::path full = path.is_absolute() ? path : root_ / path;
        std::ofstream(full, std::ios::binary | std::ios::trunc) << text;
    }
    std::filesystem::path Root() const { return root_; }

private:
    std::filesystem::path root_;
};

// One mountinfo line of a device mounted at `mountPoint` (escape it as the kernel does).
inline std::string MountLine(int id, uint32_t major, uint32_t minor, const std::string& mountPoint,
                             const std::string& source, const std::string& fsType = "vfat") {
    return std::to_string(id) + " 1 " + std::to_string(major) + ":" + std::to_string(minor) +
           " / " + mountPoint + " rw,relatime shared:1 - " + fsType + " " + source + " rw\n";
}
