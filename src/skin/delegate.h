#pragma once

#include <memory>

#include "platform/win_types.h"

// An event callback bound to a member function of a window. The skinned window calls the
// invoke that fits the event: clicks without arguments, changes with the control or record
// as lParam, list activations with item and column.
class Delegate {
public:
    virtual void Invoke(int item, int subItem) = 0;
    virtual void Invoke(LPARAM lParam) = 0;
    virtual void Invoke() = 0;
    virtual ~Delegate() = default;
};

template <typename T>
class TypeDelegate : public Delegate {
public:
    using Method = void (T::*)();
    using LParamMethod = void (T::*)(LPARAM);
    using ItemMethod = void (T::*)(int, int);

    explicit TypeDelegate(T* target) : target_(target) {}
    TypeDelegate(T* target, Method method) : target_(target), method_(method) {}
    TypeDelegate(T* target, LParamMethod method) : target_(target), lParamMethod_(method) {}
    TypeDelegate(T* target, ItemMethod method) : target_(target), itemMethod_(method) {}

    void Invoke(int item, int subItem) override {
        if (target_ != nullptr && itemMethod_ != nullptr) {
            (target_->*itemMethod_)(item, subItem);
        }
    }
    void Invoke(LPARAM lParam) override {
        if (target_ != nullptr && lParamMethod_ != nullptr) {
            (target_->*lParamMethod_)(lParam);
        }
    }
    void Invoke() override {
        if (target_ != nullptr && method_ != nullptr) {
            (target_->*method_)();
        }
    }

    T* target_ = nullptr;
    Method method_ = nullptr;
    LParamMethod lParamMethod_ = nullptr;
    ItemMethod itemMethod_ = nullptr;
};

// Binds `method` of `target`: MakeDelegate(this, &CMyDlg::OnPlay).
template <typename T, typename M>
std::unique_ptr<Delegate> MakeDelegate(T* target, M method) {
    return std::make_unique<TypeDelegate<T>>(target, method);
}
