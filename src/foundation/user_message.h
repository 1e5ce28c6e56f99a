#pragma once

#include <functional>
#include <string>

// How parts without windows (camera files, the settings store) show a message to the user.
// The window layer installs a handler that opens a message box; until then, and in tools,
// messages go to standard error. Tests install a handler that records them.
struct UserMessage {
    std::u16string text;
    std::u16string caption;  // empty: the application's title
};

using UserMessageHandler = std::function<void(const UserMessage&)>;

// Installs `handler` (an empty one restores the standard-error handler) and returns the
// previous one, so a caller can put it back.
UserMessageHandler SetUserMessageHandler(UserMessageHandler handler);

void ShowUserMessage(const UserMessage& message);
