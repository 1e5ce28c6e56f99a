#pragma once

#include <sys/stat.h>

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

// A file name on Linux is bytes, and a card written by a camera or a damaged file system may
// hold names that are no UTF-8. Paths are kept as QString so that every list can sort and
// show them, but such a name must still open the file it came from: each byte that is not part
// of a valid UTF-8 sequence is kept as the lone surrogate U+DC80 + byte (a code unit no valid
// UTF-8 decodes to), and turned back into that byte when the path goes to the file system.
// Header only: the media side links the recordings library for it but compiles nothing of it.

// The text of the bytes the file system gives, with every stray byte kept.
inline QString PathFromBytes(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    size_t i = 0;
    const size_t n = bytes.size();
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const auto continuation = [&](size_t at) { return at < n && (byte(at) & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char lead = byte(i);
        char32_t code = 0;
        size_t length = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF && continuation(i + 1)) {
            code = (lead & 0x1Fu) << 6 | (byte(i + 1) & 0x3Fu);
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
            code = (lead & 0x0Fu) << 12 | (byte(i + 1) & 0x3Fu) << 6 | (byte(i + 2) & 0x3Fu);
            length = 3;
            // Too long a form, or a surrogate: no valid UTF-8.
            if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) {
                length = 0;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3)) {
            code = (lead & 0x07u) << 18 | (byte(i + 1) & 0x3Fu) << 12 | (byte(i + 2) & 0x3Fu) << 6 |
                   (byte(i + 3) & 0x3Fu);
            length = 4;
            if (code < 0x10000 || code > 0x10FFFF) {
                length = 0;
            }
        }
        if (length == 0) {
            text.append(QChar(static_cast<char16_t>(0xDC00 + lead)));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            text.append(QChar(QChar::highSurrogate(code)));
            text.append(QChar(QChar::lowSurrogate(code)));
        } else {
            text.append(QChar(static_cast<char16_t>(code)));
        }
        i += length;
    }
    return text;
}

// The bytes to give the file system for a path made by PathFromBytes (or any text).
inline std::string PathBytes(const QString& path) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(path.size()));
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = path.at(i).unicode();
        char32_t code = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < n &&
            QChar::isLowSurrogate(path.at(i + 1).unicode())) {
            code = QChar::surrogateToUcs4(unit, path.at(i + 1).unicode());
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes.push_back(static_cast<char>(unit - 0xDC00));  // a stray byte of the name
            continue;
        } else if (QChar::isSurrogate(unit)) {
            code = 0xFFFD;  // a lone surrogate no name held
        }
        if (code < 0x80) {
            bytes.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (code >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (code >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (code >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return bytes;
}

// The path as a person reads it: every stray byte shown as the replacement character.
inline QString ShownPath(const QString& path) {
    QString shown = path;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t unit = shown.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < shown.size() &&
            QChar::isLowSurrogate(shown.at(i + 1).unicode())) {
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            shown[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return shown;
}

// The size of the regular file the path names, found by its own bytes; -1 when there is none.
inline int64_t FileSizeAtPath(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(PathBytes(path).c_str(), &info) == 0 && S_ISREG(info.st_mode)
               ? static_cast<int64_t>(info.st_size)
               : -1;
}

// True when the path names a regular file (a link to one included), found by its own bytes.
inline bool IsFileAtPath(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(PathBytes(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
