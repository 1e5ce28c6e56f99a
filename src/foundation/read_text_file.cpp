#include "foundation/read_text_file.h"

#include <optional>
#include <vector>

#include "foundation/regular_file.h"

size_t ReadTextFile(const std::filesystem::path& path, std::u16string& text) {
    text.clear();
    // Only a regular file: a FIFO in its place would hang the start. The limit is far above
    // any text the viewer reads.
    const std::optional<std::vector<uint8_t>> read =
        ReadRegularFile(path.string(), size_t{1} << 30);
    if (!read) {
        return 0;
    }
    const std::vector<uint8_t>& bytes = *read;

    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // A trailing odd byte cannot form a character and is dropped.
        const size_t units = (bytes.size() - 2) / 2;
        text.reserve(units);
        for (size_t i = 0; i < units; ++i) {
            text.push_back(char16_t(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8)));
        }
        return text.size();
    }

    // 8-bit text: each byte is the character of the same code, and every line (the last one
    // too, even without its line feed) ends in CR LF, as the descriptions were written on a
    // system whose text files use that break.
    text.reserve(bytes.size() + bytes.size() / 16 + 2);
    size_t lineStart = 0;
    while (lineStart < bytes.size()) {
        size_t lineEnd = lineStart;
        while (lineEnd < bytes.size() && bytes[lineEnd] != '\n') {
            ++lineEnd;
        }
        size_t contentEnd = lineEnd;
        if (lineEnd < bytes.size() && contentEnd > lineStart && bytes[contentEnd - 1] == '\r') {
            --contentEnd;
        }
        for (size_t i = lineStart; i < contentEnd; ++i) {
            text.push_back(char16_t(bytes[i]));
        }
        text += u"\r\n";
        lineStart = lineEnd + 1;
    }
    return text.size();
}
