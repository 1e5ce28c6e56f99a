/*
 * Writes a path as one JSON field, or as two when its readable form differs from the path itself.
 */
#include "path_json.h"

#include <string>

#include "json_writer.h"
#include "recordings/file_name_bytes.h"

void WritePathField(JsonWriter& json, const char* key, const QString& path) {
    const QString shown = ShownPath(path);
    json.Key(key).String(shown.toStdU16String());
    if (shown == path) {
        return;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : PathBytes(path)) {
        // High half first: byte 0xe9 becomes "e9".
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    json.Key(std::string(key) + "_hex").String(hex);
}
