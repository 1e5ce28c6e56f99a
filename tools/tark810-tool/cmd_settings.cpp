// settings get|set: reads and writes single values of the viewer's settings file, for scripts
// (the run script points a new user's folder window at the demo card with it).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/settings_backend.h"
#include "foundation/text_codec.h"
#include "json_writer.h"
#include "tool_command.h"

namespace {

// The words after get or set, split into options and the rest. Without options a command works on
// the current user's settings, writes text and overwrites what is there.
struct SettingsArgs {
    std::vector<std::string> positional;
    SettingsRoot root = SettingsRoot::CurrentUser;
    bool dword = false;
    bool ifEmpty = false;
};

// Starts at index 1 because args[0] is the subcommand, which RunSettings looks at itself. Options
// may stand before, between or after the positional words. On false, error holds the message and
// out may be partly filled.
bool ParseArgs(const std::vector<std::string>& args, SettingsArgs& out, std::string& error) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--machine") {
            out.root = SettingsRoot::LocalMachine;
        } else if (arg == "--dword") {
            out.dword = true;
        } else if (arg == "--if-empty") {
            out.ifEmpty = true;
        } else if (arg.rfind("--", 0) == 0) {
            // Only a double dash marks an option. A word such as -5 counts as positional and
            // reaches Set as a value, where --dword turns it down.
            error = "unknown option \"" + arg + "\".";
            return false;
        } else {
            out.positional.push_back(arg);
        }
    }
    return true;
}

// A value that does not exist is not a failure: the output says found is false and the exit status
// is still 0, so scripts have to look at the output.
int Get(const SettingsArgs& args) {
    if (args.positional.size() != 2) {
        return ToolError("usage: settings get KEY NAME [--machine]");
    }
    const std::u16string key = Utf8ToUtf16(args.positional[0]);
    const std::u16string name = Utf8ToUtf16(args.positional[1]);
    SettingsBackend& backend = SettingsBackend::Shared();
    JsonWriter json;
    json.BeginObject();
    uint32_t number = 0;
    std::u16string text;
    // The two types are tried in turn, and the type key tells which read succeeded. Text is only
    // asked for when there is no DWORD to read.
    if (backend.ReadDword(args.root, key, name, number)) {
        json.Key("found").Bool(true).Key("type").String("dword").Key("value").Uint(number);
    } else if (backend.ReadText(args.root, key, name, text)) {
        json.Key("found").Bool(true).Key("type").String("string").Key("value").String(text);
    } else {
        json.Key("found").Bool(false);
    }
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

int Set(const SettingsArgs& args) {
    if (args.positional.size() != 3) {
        return ToolError("usage: settings set KEY NAME VALUE [--dword] [--if-empty] [--machine]");
    }
    const std::u16string key = Utf8ToUtf16(args.positional[0]);
    const std::u16string name = Utf8ToUtf16(args.positional[1]);
    const std::string& value = args.positional[2];
    SettingsBackend& backend = SettingsBackend::Shared();

    if (args.ifEmpty) {
        uint32_t number = 0;
        std::u16string text;
        // A DWORD counts as a value even when it is 0, while text counts only when it is not
        // empty. With --if-empty an empty string is therefore overwritten and a stored 0 is kept.
        const bool hasValue = backend.ReadDword(args.root, key, name, number) ||
                              (backend.ReadText(args.root, key, name, text) && !text.empty());
        if (hasValue) {
            std::printf("{\"written\": false}\n");
            return 0;
        }
    }

    bool written = false;
    if (args.dword) {
        // strtoull sets errno on overflow but does not clear it on success, so an old error would
        // otherwise look like a bad number.
        errno = 0;
        char* end = nullptr;
        const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
        // Empty text parses as 0 with end at the terminator, so it needs its own test. The end
        // test turns down 12x, and the range test lets 4294967295 through but not 4294967296. The
        // minus test is needed because strtoull accepts a sign and wraps: -18446744073709551615
        // would come out as 1.
        if (value.empty() || *end != '\0' || errno != 0 || number > 0xFFFFFFFFull ||
            value[0] == '-') {
            return ToolError("\"" + value + "\" is not a DWORD value (0 to 4294967295).");
        }
        written = backend.WriteDword(args.root, key, name, static_cast<uint32_t>(number));
    } else {
        written = backend.WriteText(args.root, key, name, Utf8ToUtf16(value));
    }
    if (!written) {
        // The backend's reason is added only when it has one, so the message reads properly either
        // way.
        const std::string& why = backend.LastCommitError();
        return ToolError("the settings file " + backend.FilePath().string() +
                         " could not be written" + (why.empty() ? "" : ": " + why) + ".");
    }
    std::printf("{\"written\": true}\n");
    return 0;
}

int RunSettings(const std::vector<std::string>& args) {
    if (args.empty()) {
        return ToolError("usage: settings get|set KEY NAME ...");
    }
    SettingsArgs parsed;
    std::string error;
    // Options are checked before the subcommand's name, so an unknown option is the error reported
    // even when the subcommand is unknown too.
    if (!ParseArgs(args, parsed, error)) {
        return ToolError(error);
    }
    if (args[0] == "get") {
        return Get(parsed);
    }
    if (args[0] == "set") {
        return Set(parsed);
    }
    return ToolError("unknown settings command \"" + args[0] + "\"; use get or set.");
}

const ToolCommandRegistration registration({
    "settings",
    "settings get|set KEY NAME [VALUE] [--dword] [--if-empty] [--machine]   (KEY like "
    "'Software\\Tark\\TARK810 Viewer')",
    &RunSettings,
});

}  // namespace
