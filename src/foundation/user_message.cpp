/*
 * Holds one handler for the whole process, at first one that prints the text as UTF-8 to standard
 * error, and passes each message to it.
 */
#include "foundation/user_message.h"

#include <cstdio>
#include <utility>

#include "foundation/text_codec.h"

namespace {

void PrintToStandardError(const UserMessage& message) {
    std::fprintf(stderr, "%s\n", Utf16ToUtf8(message.text).c_str());
}

UserMessageHandler& CurrentHandler() {
    static UserMessageHandler handler = PrintToStandardError;
    return handler;
}

}  // namespace

UserMessageHandler SetUserMessageHandler(UserMessageHandler handler) {
    // Calling an empty std::function throws, and ShowUserMessage does not check, so an empty
    // handler is never stored.
    if (!handler) {
        handler = PrintToStandardError;
    }
    return std::exchange(CurrentHandler(), std::move(handler));
}

void ShowUserMessage(const UserMessage& message) {
    CurrentHandler()(message);
}
