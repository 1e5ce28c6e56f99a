#pragma once

#include <cstdint>
#include <memory>

class Delegate;
class QObject;

// The one table of bound events for all windows: key (control id << 16) | (code & 0xFFFF).
// Binding a key again replaces its delegate. Each entry remembers the window that bound it;
// when that window is destroyed its entries go with it, so no delegate ever calls into a
// window that is gone.
class CSkinEventTable {
public:
    static uint32_t Key(uint32_t controlId, uint32_t code) {
        return (controlId << 16) | (code & 0xFFFFu);
    }

    static void Bind(uint32_t key, std::unique_ptr<Delegate> delegate, QObject* window);
    // The delegate under the key, or null; an entry whose window is gone is dropped here.
    static Delegate* Find(uint32_t key);
    // Drops every entry that `window` bound.
    static void DropWindow(const QObject* window);
    static size_t Size();
};
