#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/settings_backend.h"

// One declared setting: where it lives in the settings store and how it reads into and writes
// from the program's variable. The full path's last component is the value name, the rest
// the subkey path. A bound variable must outlive the value object, which writes it back when
// it is destroyed.
class CRegBase {
public:
    CRegBase(std::u16string_view fullPath, SettingsRoot root);
    virtual ~CRegBase() = default;
    CRegBase(const CRegBase&) = delete;
    CRegBase& operator=(const CRegBase&) = delete;

    virtual void Write() {}
    virtual void Read() {}
    // The value then writes nothing when it is destroyed; Write() still writes.
    void KeepAsStored() { writeOnClose_ = false; }
    // A target of the other type than the value's is not bound: it keeps its content and the
    // value is written from its default.
    virtual void Bind(uint32_t& target) {}
    virtual void Bind(std::u16string& target) {}

    SettingsRoot Root() const { return root_; }
    const std::u16string& ValueName() const { return valueName_; }
    const std::u16string& SubkeyPath() const { return subkeyPath_; }

protected:
    bool writeOnClose_ = true;
    SettingsRoot root_;
    std::u16string valueName_;
    std::u16string subkeyPath_;
};

class CRegDWORD : public CRegBase {
public:
    CRegDWORD(std::u16string_view fullPath, uint32_t defaultValue, SettingsRoot root);
    ~CRegDWORD() override;

    void Write() override;
    void Read() override;
    using CRegBase::Bind;
    void Bind(uint32_t& target) override;

    bool Found() const { return found_; }
    uint32_t Default() const { return default_; }

private:
    uint32_t* target_ = nullptr;
    uint32_t default_;
    bool found_ = false;
};

class CRegString : public CRegBase {
public:
    CRegString(std::u16string_view fullPath, std::u16string defaultValue, SettingsRoot root);
    ~CRegString() override;

    void Write() override;
    void Read() override;
    using CRegBase::Bind;
    void Bind(std::u16string& target) override;

    bool Found() const { return found_; }
    const std::u16string& Default() const { return default_; }

private:
    std::u16string* target_ = nullptr;
    std::u16string default_;
    bool found_ = false;
};
