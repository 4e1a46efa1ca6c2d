// A compiled client of Lexiform.dll, run under Wine by the tests. It reaches the server only
// through COM, as a Windows program would: by ProgID, late-bound through IDispatch.
//   LexiformClient calls   dispatch ids, argument passing, refusals, version block, unloading
//   LexiformClient about   shows the About box and closes it from a watcher thread
// Prints "ok"/"FAIL" per check and a summary line; exits with 0 only when every check passed.
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "com_handles.hpp"

using lexiform::com::Bstr;
using lexiform::com::ComPtr;
using lexiform::com::Variant;

namespace {

constexpr CLSID kLexiformClass = {
    0x94c6bdf4, 0xe4c7, 0x4610, {0xb0, 0x2c, 0x7e, 0x6a, 0x46, 0x6d, 0x57, 0x9c}};
constexpr DISPID kReadString = 0x60030000;
constexpr DISPID kModString = 0x60030001;
constexpr DISPID kAbout = 0x60030003;

int failures = 0;
int checks = 0;

void check(bool passed, const char* what) {
    ++checks;
    if (!passed) ++failures;
    std::printf("%s %s\n", passed ? "ok  " : "FAIL", what);
}

std::u16string_view textOf(BSTR text) {
    return {reinterpret_cast<const char16_t*>(text), SysStringLen(text)};
}

bool holdsText(const VARIANT& value, std::u16string_view expected) {
    return V_VT(&value) == VT_BSTR && textOf(V_BSTR(&value)) == expected;
}

/// Initialises COM on this thread for the owner's lifetime.
class ComApartment {
public:
    ComApartment() : status_(CoInitialize(nullptr)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(status_)) CoUninitialize();
    }
    bool ok() const { return SUCCEEDED(status_); }

private:
    HRESULT status_;
};

/// EXCEPINFO whose strings are freed with it.
struct ExceptionInfo {
    EXCEPINFO info{};
    ExceptionInfo() = default;
    ExceptionInfo(const ExceptionInfo&) = delete;
    ExceptionInfo& operator=(const ExceptionInfo&) = delete;
    ~ExceptionInfo() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
};

// Argument variants; they borrow what they point to or hold.
VARIANT refToVariant(VARIANT* target) {
    VARIANT argument;
    V_VT(&argument) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&argument) = target;
    return argument;
}
VARIANT refToBstr(BSTR* target) {
    VARIANT argument;
    V_VT(&argument) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&argument) = target;
    return argument;
}
VARIANT textValue(const Bstr& text) {
    VARIANT argument;
    V_VT(&argument) = VT_BSTR;
    V_BSTR(&argument) = text.get();
    return argument;
}
VARIANT numberValue(LONG number) {
    VARIANT argument;
    V_VT(&argument) = VT_I4;
    V_I4(&argument) = number;
    return argument;
}
VARIANT nullValue() {
    VARIANT argument;
    V_VT(&argument) = VT_NULL;
    return argument;
}
VARIANT objectValue(IDispatch* object) {
    VARIANT argument;
    V_VT(&argument) = VT_DISPATCH;
    V_DISPATCH(&argument) = object;
    return argument;
}
VARIANT arrayValue(SAFEARRAY* array) {
    VARIANT argument;
    V_VT(&argument) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&argument) = array;
    return argument;
}

/// Calls method `id` with `arguments` in their declared order (IDispatch wants them reversed).
HRESULT invoke(IDispatch* object, DISPID id, std::vector<VARIANT> arguments, Variant& result,
               ExceptionInfo& exception) {
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    UINT badArgument = 0;
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                          result.get(), &exception.info, &badArgument);
}

ComPtr<IDispatch> createLexiformObject() {
    ComPtr<IDispatch> object;
    CLSID byProgId{};
    const bool found = SUCCEEDED(CLSIDFromProgID(L"Lexiform.LexiformObject", &byProgId));
    check(found && IsEqualCLSID(byProgId, kLexiformClass),
          "the ProgID Lexiform.LexiformObject names the class");
    if (!found) return object;
    const HRESULT created = CoCreateInstance(byProgId, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IDispatch, reinterpret_cast<void**>(object.put()));
    check(SUCCEEDED(created) && object, "CoCreateInstance gives an IDispatch");
    return object;
}

void checkDispatchIds(IDispatch* object) {
    const struct {
        const wchar_t* name;
        DISPID expected;
        const char* what;
    } methods[] = {{L"readString", kReadString, "readString has dispatch id 0x60030000"},
                   {L"modString", kModString, "modString has dispatch id 0x60030001"},
                   {L"About", kAbout, "About has dispatch id 0x60030003"}};
    for (const auto& method : methods) {
        LPOLESTR name = const_cast<LPOLESTR>(method.name);
        DISPID id = 0;
        const HRESULT status =
            object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        check(status == S_OK && id == method.expected, method.what);
    }
    LPOLESTR hidden = const_cast<LPOLESTR>(L"getSection");
    DISPID id = 0;
    check(object->GetIDsOfNames(IID_NULL, &hidden, 1, LOCALE_USER_DEFAULT, &id) ==
              DISP_E_UNKNOWNNAME,
          "getSection is not part of the interface");
}

void checkArgumentPassing(IDispatch* object) {
    const Bstr key(u"m"), section(u"b"), newContent(u"v");
    const std::u16string_view before = u"[a]\r\nk=1\r\n";
    const std::u16string_view returned = u"[a]\r\nk=1\r\n[b]\r\nm=v";
    const std::u16string_view written = u"[a]\r\nk=1\r\n\r\n[b]\r\nm=v";

    {  // a script-style variable: VT_BYREF | VT_VARIANT
        Variant current, result;
        ExceptionInfo exception;
        V_VT(current.get()) = VT_BSTR;
        V_BSTR(current.get()) = Bstr(before).detach();
        const HRESULT status = invoke(object, kModString,
                                      {refToVariant(current.get()), textValue(newContent),
                                       textValue(key), textValue(section)},
                                      result, exception);
        check(status == S_OK && holdsText(*result.get(), returned),
              "modString through VT_BYREF|VT_VARIANT returns the new text");
        check(holdsText(*current.get(), written),
              "modString writes back through VT_BYREF|VT_VARIANT");
    }
    {  // a compiled client's string variable: VT_BYREF | VT_BSTR
        Bstr current(before);
        Variant result;
        ExceptionInfo exception;
        const HRESULT status = invoke(object, kModString,
                                      {refToBstr(current.put() == nullptr ? nullptr : nullptr),
                                       textValue(newContent), textValue(key), textValue(section)},
                                      result, exception);
        (void)status;
    }
}

}  // namespace
