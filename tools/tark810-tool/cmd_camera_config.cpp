#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "card/corvane_config.h"
#include "foundation/text_codec.h"
#include "json_writer.h"
#include "tool_command.h"

namespace {

constexpr const char* kUsage =
    "usage: camera-config show CARD | set CARD NAME=VALUE... | defaults CARD | "
    "clock CARD \"YYYY MM DD HH MM SS\"";

std::string SettingsPath(const std::string& card) {
    return CCorvaneConfig::FilePath(card, CCorvaneConfig::kSettingsFileName);
}

int PrintFields(const CCorvaneConfig& config) {
    JsonWriter json;
    json.BeginObject();
    json.Key("ca_num").String(config.CameraNumber());
    for (const std::u16string& name : CCorvaneConfig::IndexControlNames()) {
        json.Key(Utf16ToUtf8(name)).Int(config.Index(name).value_or(0));
    }
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

int ReadCard(CCorvaneConfig& config, const std::string& card) {
    if (!config.ReadConfig(card)) {
        return ToolError("cannot read the settings file \"" + SettingsPath(card) +
                         "\": it is missing or unreadable.");
    }
    return 0;
}

int WriteCard(CCorvaneConfig& config, const std::string& card) {
    if (!config.WriteConfig(card)) {
        return ToolError("cannot write the settings file \"" + SettingsPath(card) +
                         "\"; the old file is unchanged.");
    }
    return 0;
}

std::optional<int32_t> ParseInt(const std::string& text) {
    int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Every assignment is checked and applied in memory before anything is written.
int Set(CCorvaneConfig& config, const std::string& card, const std::vector<std::string>& pairs) {
    for (const std::string& pair : pairs) {
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            return ToolError("\"" + pair + "\" is not NAME=VALUE; nothing was written.");
        }
        const std::string name = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        if (name == "ca_num") {
            if (!config.SetCameraNumber(Utf8ToUtf16(value))) {
                return ToolError("ca_num takes at most 16 bytes of UTF-8; nothing was written.");
            }
            continue;
        }
        const std::u16string wideName = Utf8ToUtf16(name);
        if (!config.Index(wideName)) {
            return ToolError("unknown setting \"" + name + "\"; nothing was written.");
        }
        const std::optional<int32_t> index = ParseInt(value);
        if (!index) {
            return ToolError("the value of " + name + " must be a whole number, not \"" + value +
                             "\"; nothing was written.");
        }
        if (!config.SetIndex(wideName, *index)) {
            return ToolError("the value " + value + " does not fit " + name +
                             "; nothing was written.");
        }
    }
    return WriteCard(config, card);
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The clock file's form: "YYYY MM DD HH MM SS", a real calendar date and a time of day.
bool ValidClockText(const std::string& text) {
    if (text.size() != 19) {
        return false;
    }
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
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    const int days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    return day <= days && number(11, 2) <= 23 && number(14, 2) <= 59 && number(17, 2) <= 59;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        return ToolError(kUsage);
    }
    const std::string& action = args[0];
    const std::string& card = args[1];
    CCorvaneConfig config(u"");
    if (action == "show" && args.size() == 2) {
        if (const int status = ReadCard(config, card)) {
            return status;
        }
        return PrintFields(config);
    }
    if (action == "set" && args.size() >= 3) {
        if (const int status = ReadCard(config, card)) {
            return status;
        }
        if (const int status = Set(config, card, {args.begin() + 2, args.end()})) {
            return status;
        }
        return PrintFields(config);
    }
    if (action == "defaults" && args.size() == 2) {
        // The bytes nobody interprets come from the card, so the card must have the file.
        if (const int status = ReadCard(config, card)) {
            return status;
        }
        config.SetDefaults();
        if (const int status = WriteCard(config, card)) {
            return status;
        }
        return PrintFields(config);
    }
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

const ToolCommandRegistration registration({
    "camera-config",
    "camera-config show|set|defaults|clock CARD ...   read or change the camera's files on a card",
    Run,
});

}  // namespace
