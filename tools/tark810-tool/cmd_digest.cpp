#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/text_codec.h"
#include "json_writer.h"
#include "password/password_digest.h"
#include "tool_command.h"

namespace {

// The password may come from standard input (--stdin, one line), which keeps it out of the
// process list and the shell history.
int Run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return ToolError("usage: digest PASSWORD | digest --stdin");
    }
    std::string password = args[0];
    if (password == "--stdin") {
        if (!std::getline(std::cin, password)) {
            return ToolError("no password on standard input.");
        }
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
    }
    JsonWriter json;
    json.BeginObject();
    json.Key("digest").String(PasswordDigest(Utf8ToUtf16(password)));
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
    return 0;
}

const ToolCommandRegistration registration({
    "digest",
    "digest PASSWORD | --stdin   print the stored digest of a viewer password",
    Run,
});

}  // namespace
