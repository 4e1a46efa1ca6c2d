#include "lexiform_object.hpp"

#include <atomic>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "com_handles.hpp"
#include "lexiform.hpp"
#include "lexiform_version.h"
#include "server_state.hpp"

namespace lexiform::com {
namespace {

/// A call that cannot be completed: the HRESULT and the description handed to the caller.
struct ComFailure {
    HRESULT code;
    const wchar_t* description;
};

/// Makes `description` the thread's error info, so that late-bound callers see it in their
/// EXCEPINFO, and returns `code`.
HRESULT reportFailure(HRESULT code, const wchar_t* description) noexcept {
    ComPtr<ICreateErrorInfo> creator;
    if (SUCCEEDED(CreateErrorInfo(creator.put()))) {
        creator->SetGUID(IID__LexiformObject);
        creator->SetSource(const_cast<LPOLESTR>(L"Lexiform.LexiformObject"));
        creator->SetDescription(const_cast<LPOLESTR>(description));
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(
                creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info.put())))) {
            SetErrorInfo(0, info.get());
        }
    }
    return code;
}

/// Runs one method body; turns every exception into a failed HRESULT with error info, so that
/// nothing is thrown across the COM boundary.
template <typename Body>
HRESULT guardedCall(Body&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (const ComFailure& failure) {
        return reportFailure(failure.code, failure.description);
    } catch (const std::bad_alloc&) {
        return reportFailure(E_OUTOFMEMORY, L"Lexiform ran out of memory.");
    } catch (...) {
        return reportFailure(E_FAIL, L"Lexiform failed unexpectedly.");
    }
}

/// The variant that a by-reference variant argument finally refers to. A chain of references
/// that comes back on itself refers to no value.
const VARIANT& referencedValue(const VARIANT* argument) {
    // The trailing pointer moves at half speed; inside a loop the leading one catches it up.
    const VARIANT* trailing = argument;
    for (bool moveTrailing = false; argument && V_VT(argument) == (VT_BYREF | VT_VARIANT);
         moveTrailing = !moveTrailing) {
        argument = V_VARIANTREF(argument);
        if (moveTrailing) trailing = V_VARIANTREF(trailing);
        if (argument == trailing) {
            throw ComFailure{DISP_E_TYPEMISMATCH, L"An argument is a reference to itself."};
        }
    }
    if (!argument) throw ComFailure{E_POINTER, L"An argument is a null reference."};
    return *argument;
}

/// The text of one argument: Empty and Null give the empty text, numbers, dates and booleans
/// are converted as VariantChangeType converts them; objects and arrays are refused.
std::u16string argumentText(const VARIANT* argument) {
    const VARIANT& value = referencedValue(argument);
    const VARTYPE type = V_VT(&value) & VT_TYPEMASK;
    if ((V_VT(&value) & VT_ARRAY) || type == VT_DISPATCH || type == VT_UNKNOWN) {
        throw ComFailure{DISP_E_TYPEMISMATCH,
                         L"Lexiform takes text, numbers, dates, booleans, Empty or Null; "
                         L"objects and arrays are refused."};
    }
    if (type == VT_EMPTY || type == VT_NULL) return {};
    Variant text;
    const HRESULT converted =
        VariantChangeType(text.get(), const_cast<VARIANT*>(&value), 0, VT_BSTR);
    if (FAILED(converted)) throw ComFailure{converted, L"An argument cannot be read as text."};
    const BSTR chars = V_BSTR(text.get());
    return {reinterpret_cast<const char16_t*>(chars), SysStringLen(chars)};
}

/// Writes `text` into the caller's variable behind `argument`: through a BSTR reference
/// (compiled clients), through variant references (script clients), or into the variant
/// itself. A reference to any other type cannot hold text and is left as it is.
void writeArgument(VARIANT* argument, std::u16string_view text) {
    Bstr newText(text);  // allocated first, so a failure leaves the argument untouched
    VARIANT* target = const_cast<VARIANT*>(&referencedValue(argument));
    if (V_VT(target) == (VT_BYREF | VT_BSTR)) {
        SysFreeString(*V_BSTRREF(target));
        *V_BSTRREF(target) = newText.detach();
    } else if (!(V_VT(target) & VT_BYREF)) {
        VariantClear(target);
        V_VT(target) = VT_BSTR;
        V_BSTR(target) = newText.detach();
    }
}

/// The arguments of one Invoke as the methods get them. Every parameter is [in, out], but a
/// by-value entry of the caller's DISPPARAMS is the caller's own ([in]): it goes to the method as
/// a reference to a copy, so that nothing is written into it. By-reference entries go as they
/// came, so that a written text reaches the caller's variable.
class CallArguments {
public:
    explicit CallArguments(const DISPPARAMS& caller)
        : copies_(caller.cArgs),
          entries_(caller.rgvarg, caller.rgvarg + caller.cArgs),
          parameters_{entries_.data(), caller.rgdispidNamedArgs, caller.cArgs, caller.cNamedArgs} {
        for (UINT i = 0; i < caller.cArgs && SUCCEEDED(status_); ++i) {
            if (V_VT(&entries_[i]) & VT_BYREF) continue;
            status_ = VariantCopy(copies_[i].get(), &caller.rgvarg[i]);
            V_VT(&entries_[i]) = VT_BYREF | VT_VARIANT;
            V_VARIANTREF(&entries_[i]) = copies_[i].get();
        }
    }
    /// S_OK, or why a by-value argument could not be copied.
    HRESULT status() const { return status_; }
    DISPPARAMS* get() { return &parameters_; }

private:
    std::vector<Variant> copies_;
    std::vector<VARIANT> entries_;  // borrow what the caller's entries or copies_ hold
    DISPPARAMS parameters_;
    HRESULT status_ = S_OK;
};

std::wstring aboutText() {
    const std::wstring lineBreak = L"\r\n";
    return L"Lexiform v" + std::to_wstring(LEXIFORM_VERSION_MAJOR) + L"." +
           std::to_wstring(LEXIFORM_VERSION_MINOR) + L"." +
           std::to_wstring(LEXIFORM_VERSION_REVISION) + lineBreak + lineBreak +
           L"Written by " LEXIFORM_AUTHOR "." + lineBreak +
           L"Made for the servers of VarnelProject V4 and later." + lineBreak + lineBreak +
           L"" LEXIFORM_COPYRIGHT;
}

class LexiformObject final : public _LexiformObject, public ISupportErrorInfo {
public:
    explicit LexiformObject(ComPtr<ITypeInfo> typeInfo) : typeInfo_(std::move(typeInfo)) {
        ++liveObjects;
    }
    LexiformObject(const LexiformObject&) = delete;
    LexiformObject& operator=(const LexiformObject&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID__LexiformObject) {
            *object = static_cast<_LexiformObject*>(this);
        } else if (iid == IID_ISupportErrorInfo) {
            *object = static_cast<ISupportErrorInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch, answered from the type library
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        typeInfo_->AddRef();
        *info = typeInfo_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return DispGetIDsOfNames(typeInfo_.get(), names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* arguments,
                                     VARIANT* result, EXCEPINFO* exception,
                                     UINT* badArgument) override {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        if (!arguments) return E_INVALIDARG;
        try {
            CallArguments own(*arguments);
            if (FAILED(own.status())) return own.status();
            return DispInvoke(static_cast<_LexiformObject*>(this), typeInfo_.get(), id, flags,
                              own.get(), result, exception, badArgument);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // _LexiformObject
    HRESULT STDMETHODCALLTYPE readString(VARIANT* strInput, VARIANT* strKey, VARIANT* strSection,
                                         BSTR* result) override {
        if (!result) return E_POINTER;
        *result = nullptr;
        return guardedCall([&] {
            *result = Bstr(lexiform::readString(argumentText(strInput), argumentText(strKey),
                                                argumentText(strSection)))
                          .detach();
        });
    }
    HRESULT STDMETHODCALLTYPE modString(VARIANT* strCurString, VARIANT* strNewContent,
                                        VARIANT* strKey, VARIANT* strSection,
                                        BSTR* result) override {
        if (!result) return E_POINTER;
        *result = nullptr;
        return guardedCall([&] {
            const ModResult outcome =
                lexiform::modString(argumentText(strCurString), argumentText(strNewContent),
                                    argumentText(strKey), argumentText(strSection));
            Bstr returned(outcome.returned);
            if (outcome.written) writeArgument(strCurString, *outcome.written);
            *result = returned.detach();
        });
    }
    HRESULT STDMETHODCALLTYPE About(VARIANT* result) override {
        if (!result) return E_POINTER;
        VariantInit(result);
        return guardedCall([] {
            // Task-modal: the caller's windows stay disabled while the box is open, so that
            // nothing re-enters the object from them.
            MessageBoxW(nullptr, aboutText().c_str(), L"Lexiform - About",
                        MB_ICONINFORMATION | MB_OK | MB_TASKMODAL);
        });
    }

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == IID__LexiformObject ? S_OK : S_FALSE;
    }

private:
    ~LexiformObject() { --liveObjects; }

    std::atomic<ULONG> references_{1};
    ComPtr<ITypeInfo> typeInfo_;
};

ComPtr<ITypeInfo> loadInterfaceTypeInfo() {
    ComPtr<ITypeLib> library;
    HRESULT status = LoadTypeLibEx(serverModulePath().c_str(), REGKIND_NONE, library.put());
    ComPtr<ITypeInfo> info;
    if (SUCCEEDED(status)) status = library->GetTypeInfoOfGuid(IID__LexiformObject, info.put());
    if (FAILED(status)) throw ComFailure{status, L"The Lexiform type library cannot be loaded."};
    return info;
}

}  // namespace

HRESULT createLexiformObject(REFIID iid, void** object) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    return guardedCall([&] {
        ComPtr<_LexiformObject> created;
        *created.put() = new LexiformObject(loadInterfaceTypeInfo());
        const HRESULT status = created->QueryInterface(iid, object);
        if (FAILED(status)) throw ComFailure{status, L"LexiformObject lacks that interface."};
    });
}

}  // namespace lexiform::com
