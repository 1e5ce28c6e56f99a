/*
 * Ties a variable of the program to one stored value. The constructor splits the address, Bind
 * remembers the variable and fills it at once through Read, and destruction writes it back through
 * the shared backend unless KeepAsStored was called.
 */
#include "foundation/reg_value.h"

#include <utility>

// Leading backslashes are dropped, then the last one separates the name: "\Software\Maker\\Volume"
// gives the subkey "Software\Maker" and the name "Volume". A path without a separator is all value
// name, and one ending in a backslash has an empty name.
CRegBase::CRegBase(std::u16string_view fullPath, SettingsRoot root) : root_(root) {
    const size_t first = fullPath.find_first_not_of(u'\\');
    const std::u16string_view path =
        first == std::u16string_view::npos ? std::u16string_view() : fullPath.substr(first);
    const size_t last = path.rfind(u'\\');
    if (last == std::u16string_view::npos) {
        valueName_ = path;
        return;
    }
    std::u16string_view subkey = path.substr(0, last);
    while (!subkey.empty() && subkey.back() == u'\\') {
        subkey.remove_suffix(1);
    }
    subkeyPath_ = subkey;
    // Nothing follows the last backslash, so the name cannot hold one.
    valueName_ = path.substr(last + 1);
}

CRegDWORD::CRegDWORD(std::u16string_view fullPath, uint32_t defaultValue, SettingsRoot root)
    : CRegBase(fullPath, root), default_(defaultValue) {}

// The write sits in the derived destructor because the override and target_ no longer exist when
// the base destructor runs.
CRegDWORD::~CRegDWORD() {
    if (writeOnClose_) {
        Write();
    }
}

void CRegDWORD::Bind(uint32_t& target) {
    target_ = &target;
    Read();
}

void CRegDWORD::Read() {
    if (target_ == nullptr) {
        return;
    }
    uint32_t stored = 0;
    if (SettingsBackend::Shared().ReadDword(root_, subkeyPath_, valueName_, stored)) {
        *target_ = stored;
        found_ = true;
    }
    // Once a value has been read or written, a failed read leaves the variable alone; before that
    // it gets the default.
    if (!found_) {
        *target_ = default_;
    }
}

void CRegDWORD::Write() {
    const uint32_t value = target_ != nullptr ? *target_ : default_;
    if (SettingsBackend::Shared().WriteDword(root_, subkeyPath_, valueName_, value)) {
        found_ = true;
    }
}

CRegString::CRegString(std::u16string_view fullPath, std::u16string defaultValue, SettingsRoot root)
    : CRegBase(fullPath, root), default_(std::move(defaultValue)) {}

CRegString::~CRegString() {
    if (writeOnClose_) {
        Write();
    }
}

void CRegString::Bind(std::u16string& target) {
    target_ = &target;
    Read();
}

void CRegString::Read() {
    if (target_ == nullptr) {
        return;
    }
    std::u16string stored;
    if (SettingsBackend::Shared().ReadText(root_, subkeyPath_, valueName_, stored)) {
        // A stored text ends at its first NUL, as it would in a fixed buffer.
        *target_ = stored.substr(0, stored.find(u'\0'));
        found_ = true;
    }
    if (!found_) {
        *target_ = default_;
    }
}

void CRegString::Write() {
    // Without a bound variable the default is what gets stored.
    const std::u16string& value = target_ != nullptr ? *target_ : default_;
    if (SettingsBackend::Shared().WriteText(root_, subkeyPath_, valueName_, value)) {
        found_ = true;
    }
}
