#pragma once

#include <string>
#include <string_view>

// The stored form of the viewer password: MD5 over the password's UTF-8 bytes and one
// terminating zero byte, as 32 lower-case hexadecimal characters. Existing stored digests
// include the zero byte, so it must stay part of the hash.
std::u16string PasswordDigest(std::u16string_view password);

// Compares two digests without stopping at the first difference, so the time taken does
// not tell how much of a guessed digest was right. Case-sensitive, like the stored form.
bool DigestsEqual(std::u16string_view a, std::u16string_view b);
