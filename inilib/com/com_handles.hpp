// Owners for the COM resources that Lexiform.dll and its test clients handle: interface
// pointers, BSTRs and VARIANTs. Each releases what it owns exactly once.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace lexiform::com {

/// Owns one reference to a COM interface; copying adds a reference.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() {
        if (pointer_) pointer_->Release();
    }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    /// Address to receive a new reference (an out parameter); drops the current one first.
    Interface** put() {
        *this = ComPtr();
        return &pointer_;
    }
    /// Hands the reference to the caller.
    Interface* detach() { return std::exchange(pointer_, nullptr); }

private:
    Interface* pointer_ = nullptr;
};

/// Owns one BSTR (a null BSTR is the empty text).
class Bstr {
public:
    Bstr() = default;
    /// Copies `text`; throws std::bad_alloc when the system is out of memory or when `text` is
    /// longer than a BSTR can be (2^32 UTF-16 units or more).
    explicit Bstr(std::u16string_view text);
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        std::swap(text_, other.text_);
        return *this;
    }
    ~Bstr() { SysFreeString(text_); }

    BSTR get() const { return text_; }
    BSTR* put() {
        *this = Bstr();
        return &text_;
    }
    /// Hands the string to the caller, who frees it.
    BSTR detach() { return std::exchange(text_, nullptr); }
    std::u16string_view view() const;

private:
    BSTR text_ = nullptr;
};

inline Bstr::Bstr(std::u16string_view text) {
    // A BSTR's length is a UINT: a longer text would be cut silently.
    if (text.size() > std::numeric_limits<UINT>::max()) throw std::bad_alloc();
    text_ = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                              static_cast<UINT>(text.size()));
    if (!text_) throw std::bad_alloc();
}

inline std::u16string_view Bstr::view() const {
    return {reinterpret_cast<const char16_t*>(text_), SysStringLen(text_)};
}

/// Owns one VARIANT, cleared when the owner goes.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&value_); }

    VARIANT* get() { return &value_; }
    const VARIANT* get() const { return &value_; }

private:
    VARIANT value_;
};

}  // namespace lexiform::com
