#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// A small streaming JSON writer for the tool's output. Commas are placed automatically;
// strings are taken as UTF-8 (or UTF-16) and escaped as JSON requires, and whatever the
// bytes, the text written is valid UTF-8 (a malformed sequence becomes U+FFFD).
class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);

    JsonWriter& String(std::string_view utf8);
    JsonWriter& String(std::u16string_view utf16);
    JsonWriter& Int(int64_t value);
    JsonWriter& Uint(uint64_t value);
    // Shortest text that reads back as the same value; non-finite values are written as null.
    JsonWriter& Double(double value);
    JsonWriter& Float(float value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    const std::string& Text() const { return text_; }
    // Writes out what is there so far and forgets it; the structure goes on.
    void Flush(std::FILE* out);
    void Clear();

private:
    void BeforeValue();

    std::string text_;
    std::vector<bool> hasItem_;  // one flag per open container
    bool afterKey_ = false;
};
