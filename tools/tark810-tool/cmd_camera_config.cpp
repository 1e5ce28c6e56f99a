/*
 * Carries out the camera-config command, which shows or changes the settings file on a camera's
 * card or writes its clock file. Run takes out the --skin option and checks the argument count.
 * For the settings actions it then loads the list lengths from the skin pack and the settings from
 * the card, in that order, and stops at the first error. The list lengths decide which indexes may
 * be shown or stored. Changes are made in the config object in memory and reach the card in a
 * single write, after which the resulting fields are printed as JSON.
 */
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "card/corvane_config.h"
#include "card/setup_list_lengths.h"
#include "foundation/text_codec.h"
#include "json_writer.h"
#include "skin/skin_resources.h"
#include "tool_command.h"
#include "viewer_skin.h"

namespace {

constexpr const char* kUsage =
    "usage: camera-config show CARD | set CARD NAME=VALUE... | defaults CARD | "
    "clock CARD \"YYYY MM DD HH MM SS\"  [--skin PACK]";

// Entries of each drop-down list of the camera settings window, by control name.
using ListLengths = std::map<std::u16string, int>;

std::string SettingsPath(const std::string& card) {
    return CCorvaneConfig::FilePath(card, CCorvaneConfig::kSettingsFileName);
}

// The window offers what its skin lists; the tool knows the same lists from the same pack.
int ReadWindowLists(const std::string& packOption, ListLengths& lengths) {
    const ViewerSkinDefaults defaults;
    const std::filesystem::path pack = defaults.PackPath(packOption);
    // The pack is loaded before the lookup below, because FindDescription is given only a window
    // name and no pack.
    if (!LoadSkinPack(pack)) {
        return ToolError("cannot read the skin pack \"" + pack.string() +
                         "\", whose camera settings window gives the values each setting may "
                         "take; name one with --skin PACK.");
    }
    const std::u16string name = defaults.DescriptionName(u"Setup", u"setup.xml");
    const char16_t* description = FindDescription(name);
    if (description == nullptr) {
        return ToolError("the skin pack \"" + pack.string() +
                         "\" has no camera settings window \"" + Utf16ToUtf8(name) + "\".");
    }
    // `lengths` is filled only here, after both checks, so on an error the caller's map stays as
    // it was.
    lengths = SetupListLengths(description);
    return 0;
}

// Gives 0 for a name without a list. Both callers depend on that: PrintFields then shows -1 for
// the setting, and Set refuses to change it.
int Entries(const ListLengths& lengths, const std::u16string& name) {
    const auto found = lengths.find(name);
    return found != lengths.end() ? found->second : 0;
}

// Each index as the window shows it: a value outside its list selects nothing (-1).
int PrintFields(const CCorvaneConfig& config, const ListLengths& lengths) {
    JsonWriter json;
    json.BeginObject();
    json.Key("ca_num").String(config.CameraNumber());
    for (const std::u16string& name : CCorvaneConfig::IndexControlNames()) {
        // With a list of 3 entries, a stored 2 is printed as 2 and a stored 3 as -1. The output
        // therefore tells what the window would select, which can differ from the number in the
        // file.
        const int32_t index = config.Index(name).value_or(-1);
        json.Key(Utf16ToUtf8(name)).Int(index >= 0 && index < Entries(lengths, name) ? index : -1);
    }
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

// Loads the settings and insists on the exact image size. A shorter or longer file is refused for
// each settings action, before anything is changed or written.
int ReadCard(CCorvaneConfig& config, const std::string& card) {
    if (!config.ReadConfig(card)) {
        return ToolError("cannot read the settings file \"" + SettingsPath(card) +
                         "\": it is missing or unreadable.");
    }
    if (config.SettingsFileBytes() != CSDConfig::kImageSize) {
        return ToolError("the settings file \"" + SettingsPath(card) + "\" holds " +
                         std::to_string(config.SettingsFileBytes()) + " bytes, not the " +
                         std::to_string(CSDConfig::kImageSize) +
                         " the camera writes: the camera did not write it.");
    }
    return 0;
}

// The message promises that the old file still stands after a failure, so WriteConfig has to keep
// that true.
int WriteCard(CCorvaneConfig& config, const std::string& card) {
    if (!config.WriteConfig(card)) {
        return ToolError("cannot write the settings file \"" + SettingsPath(card) +
                         "\"; the old file is unchanged.");
    }
    return 0;
}

// Accepts only a complete decimal number. from_chars skips no spaces and takes no plus sign,
// reports a value beyond 32 bits as an error, and stops at the first odd character, so "3x" fails
// because the end is not reached. "-1" does parse; Set turns it down with its range check.
std::optional<int32_t> ParseInt(const std::string& text) {
    int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Every assignment is checked and applied in memory before anything is written. An index must
// be one the camera settings window could store: an entry of its list.
int Set(CCorvaneConfig& config, const std::string& card, const std::vector<std::string>& pairs,
        const ListLengths& lengths) {
    for (const std::string& pair : pairs) {
        // Splits at the first equals sign, so the value may contain more of them: "ca_num=A=B"
        // sets the text "A=B".
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            return ToolError("\"" + pair + "\" is not NAME=VALUE; nothing was written.");
        }
        const std::string name = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        // The camera number is text and has no list, so it skips the index checks below.
        if (name == "ca_num") {
            if (!config.SetCameraNumber(Utf8ToUtf16(value))) {
                return ToolError("ca_num takes at most 16 bytes of UTF-8; nothing was written.");
            }
            continue;
        }
        const std::u16string wideName = Utf8ToUtf16(name);
        // Only asks whether the setting exists. The result is an optional, so a stored index of 0
        // still counts as present.
        if (!config.Index(wideName)) {
            return ToolError("unknown setting \"" + name + "\"; nothing was written.");
        }
        const std::optional<int32_t> index = ParseInt(value);
        if (!index) {
            return ToolError("the value of " + name + " must be a whole number, not \"" + value +
                             "\"; nothing was written.");
        }
        // Checked before the range, because with 0 entries the message below would offer the range
        // "0 to -1".
        const int entries = Entries(lengths, wideName);
        if (entries == 0) {
            return ToolError("the camera settings window has no list for " + name +
                             ", so it cannot be set; nothing was written.");
        }
        // A list of 4 entries takes 0 to 3.
        if (*index < 0 || *index >= entries) {
            return ToolError(name + " takes 0 to " + std::to_string(entries - 1) +
                             ", the entries of its list in the camera settings window, not " +
                             value + "; nothing was written.");
        }
        // The setter can still refuse an index that is in its list, so its result is checked as
        // well.
        if (!config.SetIndex(wideName, *index)) {
            return ToolError("the value " + value + " does not fit " + name +
                             "; nothing was written.");
        }
    }
    // Reached only when each pair was accepted; an earlier return drops the changes made in
    // memory. If a name is given twice, the last value is the one written.
    return WriteCard(config, card);
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The clock file's form: "YYYY MM DD HH MM SS", a real calendar date and a time of day.
bool ValidClockText(const std::string& text) {
    if (text.size() != 19) {
        return false;
    }
    // The length of 19 is 14 digits and 5 spaces. Each character is checked by its place, so the
    // std::stoi calls below see nothing but digits and cannot throw.
    for (size_t i = 0; i < text.size(); ++i) {
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (separator ? text[i] != ' ' : (text[i] < '0' || text[i] > '9')) {
            return false;
        }
    }
    const auto number = [&](size_t pos, size_t length) {
        return std::stoi(text.substr(pos, length));
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it is used as an index into kDays.
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    // February gains a day in leap years: "2024 02 29" passes and "2023 02 29" does not, as 29 is
    // more than 28.
    const int days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    return day <= days && number(11, 2) <= 23 && number(14, 2) <= 59 && number(17, 2) <= 59;
}

int Run(const std::vector<std::string>& allArgs) {
    std::vector<std::string> args;
    std::string pack;
    for (size_t i = 0; i < allArgs.size(); ++i) {
        // The option may stand anywhere on the line. Without a value after it, it stays among the
        // arguments, so "show CARD --skin" counts three and ends in the usage message.
        if (allArgs[i] == "--skin" && i + 1 < allArgs.size()) {
            pack = allArgs[++i];
        } else {
            args.push_back(allArgs[i]);
        }
    }
    if (args.size() < 2) {
        return ToolError(kUsage);
    }
    const std::string& action = args[0];
    const std::string& card = args[1];
    CCorvaneConfig config(u"");
    ListLengths lengths;
    // True only for a settings action with the right number of arguments. A wrong count or an
    // unknown action loads nothing and falls through to the usage message at the end.
    const bool settings = (action == "show" || action == "defaults") ? args.size() == 2
                          : action == "set"                          ? args.size() >= 3
                                                                     : false;
    if (settings) {
        // Status 0 means success; any other value has already been reported and is passed on as
        // the exit status.
        if (const int status = ReadWindowLists(pack, lengths)) {
            return status;
        }
        if (const int status = ReadCard(config, card)) {
            return status;
        }
    }
    if (action == "show" && settings) {
        return PrintFields(config, lengths);
    }
    if (action == "set" && settings) {
        // The assignments start after the action and the card.
        if (const int status = Set(config, card, {args.begin() + 2, args.end()}, lengths)) {
            return status;
        }
        return PrintFields(config, lengths);
    }
    if (action == "defaults" && settings) {
        // The bytes nobody interprets come from the card, so the card must have the file.
        config.SetDefaults();
        if (const int status = WriteCard(config, card)) {
            return status;
        }
        return PrintFields(config, lengths);
    }
    // Needs neither the skin pack nor the settings file, so the clock can be set on a card that
    // has no settings yet.
    if (action == "clock" && args.size() == 3) {
        if (!ValidClockText(args[2])) {
            return ToolError(
                "the clock must be \"YYYY MM DD HH MM SS\" with a real date and "
                "time, not \"" +
                args[2] + "\".");
        }
        if (!config.WriteDateTime(card, Utf8ToUtf16(args[2]))) {
            return ToolError("cannot write the clock file \"" +
                             CCorvaneConfig::FilePath(card, CCorvaneConfig::kClockFileName) +
                             "\".");
        }
        JsonWriter json;
        json.BeginObject().Key("clock").String(args[2]).EndObject();
        std::printf("%s\n", json.Text().c_str());
        return 0;
    }
    return ToolError(kUsage);
}

// Nothing else here calls Run; the command is reached through this object, which is built with the
// program's other static objects.
const ToolCommandRegistration registration({
    "camera-config",
    "camera-config show|set|defaults|clock CARD ... [--skin PACK]   read or change the camera's "
    "files on a card, with the values the camera settings window of the viewer's skin offers",
    Run,
});

}  // namespace
