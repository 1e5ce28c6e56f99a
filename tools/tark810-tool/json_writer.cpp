/*
 * Builds JSON by appending to one string, without a tree of values. What separates the items is
 * decided in BeforeValue, from a stack with one flag per open container and from afterKey_, which
 * says that a key has just been written. The structure is not checked: callers must pair each
 * Begin with its End and write a Key before each value in an object.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/text_codec.h"

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    text_ += '{';
    // Pushed after BeforeValue, which has to mark the item in the outer container; the new
    // container starts without items, so its first one gets no comma.
    hasItem_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    text_ += '}';
    // Back to the outer container, whose flag was set when this object began, so the next item
    // there gets its comma. Needs an open container: popping an empty stack is undefined.
    hasItem_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    text_ += '[';
    hasItem_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    text_ += ']';
    hasItem_.pop_back();
    return *this;
}

// A key goes through String and so takes the comma that separates members. The flag is set after
// that call, because BeforeValue would clear it, and it keeps the value from getting a comma as
// well: the second member comes out as `, "b": 2`.
JsonWriter& JsonWriter::Key(std::string_view key) {
    String(key);
    text_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
    BeforeValue();
    text_ += '"';
    // Most texts (keys, paths, times) are printable ASCII without a quote or backslash: they
    // go as they are, without the UTF-8 check's copy.
    bool plain = true;
    for (const unsigned char c : utf8) {
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        text_.append(utf8);
        text_ += '"';
        return *this;
    }
    // JSON text is Unicode: bytes that are not UTF-8 become U+FFFD.
    const std::string valid = ToValidUtf8(utf8);
    for (unsigned char c : valid) {
        switch (c) {
            case '"':
                text_ += "\\\"";
                break;
            case '\\':
                text_ += "\\\\";
                break;
            case '\n':
                text_ += "\\n";
                break;
            case '\r':
                text_ += "\\r";
                break;
            case '\t':
                text_ += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    text_ += escaped;
                } else {
                    // Bytes from 0x80 up are parts of sequences already made valid, so they are
                    // copied one by one.
                    text_ += static_cast<char>(c);
                }
        }
    }
    text_ += '"';
    return *this;
}

JsonWriter& JsonWriter::String(std::u16string_view utf16) {
    return String(Utf16ToUtf8(utf16));
}

JsonWriter& JsonWriter::Int(int64_t value) {
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t value) {
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Double(double value) {
    if (!std::isfinite(value)) {
        // Null calls BeforeValue itself. This test must stay ahead of the call below, or the
        // second call would put a comma between a key and its null.
        return Null();
    }
    BeforeValue();
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so the end comes from result.ptr. It also ignores the locale:
    // the decimal sign stays a point.
    text_.append(buffer, result.ptr);
    return *this;
}

// Not passed on to Double, since the shortest text depends on the type: 0.1f gives 0.1 here but
// would give 0.10000000149011612 as a double.
JsonWriter& JsonWriter::Float(float value) {
    if (!std::isfinite(value)) {
        return Null();
    }
    BeforeValue();
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text_.append(buffer, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    text_ += "null";
    return *this;
}

// Only the text is dropped. The container flags and afterKey_ stay, so an item written after a
// flush still gets its comma.
void JsonWriter::Flush(std::FILE* out) {
    std::fwrite(text_.data(), 1, text_.size(), out);
    text_.clear();
}

// Unlike Flush, this forgets the open containers too, ready for a new document.
void JsonWriter::Clear() {
    text_.clear();
    hasItem_.clear();
    afterKey_ = false;
}

// Call it once before each value. For [1, 2] the first call finds the flag false and sets it, and
// the second writes the comma. At the top level there is no flag and so no comma.
void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasItem_.empty()) {
        if (hasItem_.back()) {
            text_ += ", ";
        }
        hasItem_.back() = true;
    }
}
