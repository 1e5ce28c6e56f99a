#pragma once

#include <QString>

class JsonWriter;

// Writes a recording's path under `key` as a person reads it. A path whose name holds bytes
// that are no UTF-8 shows them as U+FFFD; its bytes then follow in hex under `key`_hex, so a
// script can still reach the file.
void WritePathField(JsonWriter& json, const char* key, const QString& path);
