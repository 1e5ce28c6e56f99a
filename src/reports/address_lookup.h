#pragma once

#include <QString>
#include <QUrl>

class CGps;

// How long a lookup waits for the address service, in all, before it gives up with a box.
inline constexpr int kAddressLookupTimeoutMs = 15000;

// The address of the request for `fix`: `urlFormat` with the position text in its "%s" and,
// when `key` is set and the address is https, "key=" + the percent-encoded key added to its
// query (never over plain http). An invalid URL when the result is no http or https address or
// is 2048 characters or longer.
QUrl AddressRequestUrl(const QString& urlFormat, const CGps& fix, const QString& key);

struct AddressLookupResult {
    QString address;  // empty when none was found
    QString failure;  // why the service gave none, for a box with the caption "Error"; empty
                      // when it answered (with or without an address)
};

// Asks the address service for the street address of the fix's position and returns it with
// the reason of a failure instead of showing it, so the caller can say so when it suits.
// Blocks as LookupAddress does. The key never shows in the failure.
AddressLookupResult FindAddress(const QString& urlFormat, const CGps& fix,
                                const QString& key = QString(),
                                int timeoutMs = kAddressLookupTimeoutMs);

// Asks the address service for the street address of the fix's position and returns it, or
// an empty text when none was found. Blocks until the service answered, failed or `timeoutMs`
// passed; meanwhile the wait cursor shows and the user's input is held back. A failure shows
// its box (caption "Error") over the application's main window and gives the empty text.
QString LookupAddress(const QString& urlFormat, const CGps& fix, const QString& key = QString(),
                      int timeoutMs = kAddressLookupTimeoutMs);
