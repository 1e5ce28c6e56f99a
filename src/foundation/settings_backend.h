#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings_document.h"

// The roots under which settings are addressed. Both live in the one per-user file, each
// section naming its root as a registry export does.
enum class SettingsRoot : int32_t { CurrentUser = 0, LocalMachine = 1 };

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE", as section headers of the file name them.
std::u16string_view SettingsRootName(SettingsRoot root);

// The store behind the settings: DWORD and text values addressed by (root, subkey path, value
// name) in the file $XDG_CONFIG_HOME/tark810/settings.reg ($HOME/.config when the variable is
// unset or not absolute). Paths and names are compared without regard to case.
//
// Every write reads the file afresh, changes it and replaces it whole: a temporary file in the
// same folder is written, flushed to disk and renamed over the old one, under an advisory lock
// of the folder. So values written meanwhile by another instance or program are kept, and a
// crash, a full disk or any other failure leaves the old file as it was. A file that exists
// but cannot be read is never replaced, so its values cannot be lost. Temporary files that a
// killed writer left behind are removed before the next write.
//
// Used from one thread (the user interface's); instances share nothing but the file.
class SettingsBackend {
public:
    // Failures a test can provoke at each step of a file replacement.
    enum class Fault : int32_t { None = 0, CreateTemporary, WriteData, Sync, Rename };

    SettingsBackend() = default;
    SettingsBackend(const SettingsBackend&) = delete;
    SettingsBackend& operator=(const SettingsBackend&) = delete;
    ~SettingsBackend();

    // The instance the settings store and the rest of the program use.
    static SettingsBackend& Shared();

    // Points the store at another file; an empty path returns to the environment's location,
    // which is looked up at every operation.
    void SetFilePath(std::filesystem::path path);
    std::filesystem::path FilePath() const;

    // Read a value of the given type; false (and `value` untouched) when the file, the key or
    // the value is missing, unreadable or of the other type.
    bool ReadDword(SettingsRoot root, std::u16string_view subkey, std::u16string_view name,
                   uint32_t& value) const;
    bool ReadText(SettingsRoot root, std::u16string_view subkey, std::u16string_view name,
                  std::u16string& value) const;

    // Store a value, creating its key. Outside a batch the file is replaced at once and the
    // result says whether that worked; inside one, the result says whether the value can be
    // stored at all, and the file is replaced when the batch ends.
    bool WriteDword(SettingsRoot root, std::u16string_view subkey, std::u16string_view name,
                    uint32_t value);
    bool WriteText(SettingsRoot root, std::u16string_view subkey, std::u16string_view name,
                   std::u16string_view value);

    // Groups the writes made during its life into one replacement of the file, made when the
    // outermost batch ends. Reads in between see the pending values.
    class Batch {
    public:
        explicit Batch(SettingsBackend& backend);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SettingsBackend& backend_;
    };

    // Whether the last replacement of the file (or the last attempt) succeeded.
    bool LastCommitSucceeded() const { return lastCommitOk_; }
    // Why the last replacement failed, in the system's words ("No space left on device");
    // empty after a success.
    const std::string& LastCommitError() const { return lastCommitError_; }

    void InjectFaultForTest(Fault fault) { fault_ = fault; }

private:
    struct PendingWrite {
        SettingsRoot root;
        std::u16string subkey;
        std::u16string name;
        SettingsValue value;
    };

    bool Read(SettingsRoot root, std::u16string_view subkey, std::u16string_view name,
              SettingsValueType type, SettingsValue& value) const;
    bool Write(SettingsRoot root, std::u16string_view subkey, std::u16string_view name,
               SettingsValue value);
    bool Commit(const std::vector<PendingWrite>& writes);

    std::filesystem::path explicitPath_;
    int batchDepth_ = 0;
    std::vector<PendingWrite> pending_;
    bool lastCommitOk_ = true;
    std::string lastCommitError_;
    Fault fault_ = Fault::None;
};
