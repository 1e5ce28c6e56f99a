/*
 * Builds a skin pack from a source folder, lists the names in a pack or prints one of its entries.
 * Run picks the subcommand from the first argument and passes the whole list on, so in each
 * handler args[0] is still the subcommand itself. Writing goes from ListSources through ReadSource
 * into a CSkinPackWriter, and the pack is written only after every source was accepted. Listing
 * and showing read the pack into a CSkinResources store and then query that store, so they can
 * also report on a pack whose reading ended with an error code.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/text_codec.h"
#include "json_writer.h"
#include "skin/crc4.h"
#include "skin/skin_pack_reader.h"
#include "skin/skin_pack_writer.h"
#include "skin/skin_resources.h"
#include "tool_command.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: pack write OUT DIR [--key HEX32] | pack list PACK | pack show PACK NAME [--document]";

// Two digits make one byte, the high half first. For "1F" the byte becomes 0x01 and then 0x01 << 4
// | 15 = 0x1F. Both cases of the letters are accepted; a wrong length or any other character gives
// no key.
std::optional<CRC4::Key> ParseKey(const std::string& hex) {
    if (hex.size() != 2 * CRC4::kKeySize) {
        return std::nullopt;
    }
    CRC4::Key key{};
    for (size_t n = 0; n < hex.size(); ++n) {
        const char c = hex[n];
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        key[n / 2] = static_cast<uint8_t>((key[n / 2] << 4) | digit);
    }
    return key;
}

// The name becomes the entry's name in the pack, extension included, while the path is used to
// open the file.
struct SourceFile {
    std::string name;
    fs::path path;
};

// The regular files of one folder of the skin source, in the byte order of their names so
// that a build does not depend on the order the file system lists them in. A missing folder
// holds no entries.
bool ListSources(const fs::path& folder, std::vector<SourceFile>& files, std::string& error) {
    std::error_code code;
    if (!fs::exists(folder, code)) {
        return true;
    }
    fs::directory_iterator entries(folder, code);
    // The error code is part of the loop condition because a failed open or increment also yields
    // the end iterator. Only the test after the loop tells a failure from a finished listing.
    // Subfolders are not entered.
    for (; !code && entries != fs::directory_iterator(); entries.increment(code)) {
        if (entries->is_regular_file(code)) {
            files.push_back({entries->path().filename().string(), entries->path()});
        }
    }
    if (code) {
        error = "cannot list \"" + folder.string() + "\": " + code.message() + ".";
        return false;
    }
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    return true;
}

// The source text as UTF-16, without a leading UTF-8 byte-order mark. Damaged UTF-8 is an
// error rather than replacement characters hidden in a window description.
bool ReadSource(const fs::path& path, std::u16string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading through the buffer iterators does not touch the stream's state, so what shows up
    // here is a file that could not be opened. Such a file would otherwise pass as empty text.
    if (!in.good() && !in.eof()) {
        error = "cannot read \"" + path.string() + "\".";
        return false;
    }
    // Removed before the conversion, so that the comparison below works on the same bytes that
    // were converted.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        bytes.erase(0, 3);
    }
    text = Utf8ToUtf16(bytes);
    // Converting back has to reproduce the input exactly. A damaged sequence that was replaced on
    // the way to UTF-16 comes back as different bytes and is caught here.
    if (Utf16ToUtf8(text) != bytes) {
        error = "\"" + path.string() + "\" is not valid UTF-8 text.";
        return false;
    }
    return true;
}

int RunWrite(const std::vector<std::string>& args) {
    // Three arguments are write, OUT and DIR; five add --key and its digits. Four would be a --key
    // without a value or a stray argument, so they bring up the usage.
    if (args.size() != 3 && args.size() != 5) {
        return ToolError(kUsage);
    }
    std::optional<CRC4::Key> key;
    if (args.size() == 5) {
        if (args[3] != "--key") {
            return ToolError(kUsage);
        }
        // A key that was given but is malformed ends the run, rather than falling back to the
        // writer's default construction below.
        key = ParseKey(args[4]);
        if (!key) {
            return ToolError("the key \"" + args[4] + "\" is not 32 hexadecimal digits.");
        }
    }
    const fs::path out = args[1];
    const fs::path source = args[2];
    std::error_code code;
    if (!fs::is_directory(source, code)) {
        return ToolError("\"" + source.string() + "\" is not a folder.");
    }

    CSkinPackWriter writer = key ? CSkinPackWriter(*key) : CSkinPackWriter();
    // The first pass takes the descriptions and the second the documents, so entries are added in
    // a fixed order: by kind, then by file name.
    for (const bool descriptions : {true, false}) {
        std::vector<SourceFile> files;
        std::string error;
        if (!ListSources(source / (descriptions ? "descriptions" : "documents"), files, error)) {
            return ToolError(error);
        }
        for (const SourceFile& file : files) {
            std::u16string text;
            if (!ReadSource(file.path, text, error)) {
                return ToolError(error);
            }
            const std::u16string name = Utf8ToUtf16(file.name);
            const bool added =
                descriptions ? writer.AddDescription(name, text) : writer.AddDocument(name, text);
            if (!added) {
                return ToolError(writer.Error());
            }
        }
    }
    if (!writer.Write(out)) {
        return ToolError(writer.Error());
    }
    // Asked only for the report. If the size cannot be read, the JSON shows 0 bytes and the run
    // still succeeds, since the pack has been written.
    const uintmax_t bytes = fs::file_size(out, code);

    JsonWriter json;
    json.BeginObject();
    json.Key("descriptions").Uint(writer.DescriptionCount());
    json.Key("documents").Uint(writer.DocumentCount());
    json.Key("bytes").Uint(code ? 0 : bytes);
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

int RunList(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return ToolError(kUsage);
    }
    CSkinResources store;
    CSkinPackReader reader(store);
    // The result is not tested at once: the JSON carries the code together with the names that
    // reached the store, and the exit status at the end tells whether the read was complete.
    const int code = reader.Read(args[1]);

    JsonWriter json;
    json.BeginObject();
    json.Key("code").Int(code);
    json.Key("descriptions").BeginArray();
    for (const std::u16string& name : store.DescriptionNames()) {
        json.String(name);
    }
    json.EndArray();
    json.Key("documents").BeginArray();
    for (const std::u16string& name : store.DocumentNames()) {
        json.String(name);
    }
    json.EndArray();
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return code == CSkinPackReader::kOk ? 0 : 1;
}

int RunShow(const std::vector<std::string>& args) {
    bool document = false;
    std::vector<std::string> positional;
    // Starts after the subcommand and accepts --document in any position. Any other word counts as
    // positional, so an unknown option usually makes the count wrong and brings up the usage.
    for (size_t n = 1; n < args.size(); ++n) {
        if (args[n] == "--document") {
            document = true;
        } else {
            positional.push_back(args[n]);
        }
    }
    if (positional.size() != 2) {
        return ToolError(kUsage);
    }
    CSkinResources store;
    CSkinPackReader reader(store);
    const int code = reader.Read(positional[0]);
    const std::u16string name = Utf8ToUtf16(positional[1]);
    // The same name may be looked up in either of two sets, and without --document only the
    // descriptions are searched.
    const char16_t* text = document ? store.FindDocument(name) : store.FindDescription(name);
    if (text == nullptr) {
        std::string message = std::string("the pack holds no ") +
                              (document ? "document" : "description") + " named \"" +
                              positional[1] + "\"";
        // An incomplete read may be the reason the entry is absent, so the code is added to the
        // message. An entry that was found is printed with status 0 whatever the code.
        if (code != CSkinPackReader::kOk) {
            message += " (the pack could not be read in full: code " + std::to_string(code) + ")";
        }
        std::fprintf(stderr, "tark810-tool: %s.\n", message.c_str());
        return 1;
    }
    const std::string utf8 = Utf16ToUtf8(text);
    // Written by length and without an added newline, so redirected output holds exactly the
    // converted text.
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return ToolError(kUsage);
    }
    if (args[0] == "write") {
        return RunWrite(args);
    }
    if (args[0] == "list") {
        return RunList(args);
    }
    if (args[0] == "show") {
        return RunShow(args);
    }
    return ToolError("unknown pack command \"" + args[0] + "\"; " + kUsage);
}

const ToolCommandRegistration registration({
    "pack",
    "pack write OUT DIR [--key HEX32] | list PACK | show PACK NAME [--document]   build a skin "
    "pack from DIR/descriptions and DIR/documents, list it or print one entry",
    Run,
});

}  // namespace
