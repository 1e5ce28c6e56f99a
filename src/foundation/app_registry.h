#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/reg_value.h"
#include "foundation/settings_backend.h"

class XmlNode;

// The program's settings as an XML description declares them: one value object per declared
// key under "Software\<company>\<application>" of the current user's store. Binding a
// variable reads its stored value (or default) into it; destruction writes every declared
// key back, bound keys from their variables and the others with their defaults, in one
// replacement of the settings file. Values the description does not declare are not touched.
class CAppRegistry {
public:
    CAppRegistry();
    ~CAppRegistry();
    CAppRegistry(const CAppRegistry&) = delete;
    CAppRegistry& operator=(const CAppRegistry&) = delete;

    // Declares the keys of the description. Parse errors are not reported: whatever part of
    // the text could be parsed is declared. Always true.
    bool Load(const std::u16string& text);

    // `relativeName` starts with a backslash ("\Skin", "\Config\Volume") and is looked up
    // without regard to case. An undeclared name, or a key of the other type, leaves the
    // variable as it is. The variable must outlive this object.
    void Bind(std::u16string_view relativeName, uint32_t& target);
    void Bind(std::u16string_view relativeName, std::u16string& target);

    // Writes one key now from its bound variable (or its default), for a value that must not
    // wait for the close: a kill in between would lose it. An undeclared name writes nothing.
    void WriteNow(std::u16string_view relativeName);

    // Destruction then writes nothing back: for a reader of a few keys beside the program's
    // own store (the start's password gate), whose unbound keys would otherwise overwrite what
    // is stored with their defaults. WriteNow() still writes.
    void WriteOnlyWhenAsked() { writeOnClose_ = false; }

    const std::u16string& BasePath() const { return basePath_; }
    SettingsRoot RootKey() const { return rootKey_; }

private:
    void Declare(const XmlNode& element, const std::u16string& enclosingPath);
    CRegBase* Find(std::u16string_view relativeName) const;

    bool writeOnClose_ = true;
    SettingsRoot rootKey_ = SettingsRoot::CurrentUser;
    std::u16string basePath_;
    // Keyed by the lowercased full path; std::u16string orders by code unit.
    std::map<std::u16string, std::unique_ptr<CRegBase>> entries_;
};
