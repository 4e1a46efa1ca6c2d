// A compiled client of Lexiform.dll, run under Wine by the tests. It reaches the server only
// through COM, as a Windows program would: by ProgID, late-bound through IDispatch.
//   LexiformClient calls   dispatch ids, argument passing, refusals, unloading
//   LexiformClient about   shows the About box and closes it from a watcher thread
// Prints "ok"/"FAIL" per check and a summary line; exits with 0 only when every check passed.
#include <windows.h>

#include <oleauto.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "check_log.hpp"
#include "com_handles.hpp"

using lexiform::com::Bstr;
using lexiform::com::ComPtr;
using lexiform::com::Variant;

namespace {

// The ProgID lookup has to yield this id, and checkUnloading uses it to get the class factory. The
// object itself is created from the id that the ProgID gave.
constexpr CLSID kLexiformClass = {
    0x94c6bdf4, 0xe4c7, 0x4610, {0xb0, 0x2c, 0x7e, 0x6a, 0x46, 0x6d, 0x57, 0x9c}};
// The methods are invoked through these fixed ids, not through ids looked up at run time, so a
// renumbered method fails as it would for a client compiled against them. The gap at 0x60030002 is
// deliberate: checkUnknownDispatchId expects that id to be refused.
constexpr DISPID kReadString = 0x60030000;
constexpr DISPID kModString = 0x60030001;
constexpr DISPID kAbout = 0x60030003;

lexiform::com::testing::CheckLog checkLog;

void check(bool passed, const char* what) {
    checkLog.check(passed, what);
}

// The length comes from the BSTR's own prefix, not from a terminator, so embedded NULs count. A
// null BSTR has length 0 and gives an empty view. The view borrows the text and is valid only
// while the BSTR lives.
std::u16string_view textOf(BSTR text) {
    return {reinterpret_cast<const char16_t*>(text), SysStringLen(text)};
}

// The type is compared first because V_BSTR means nothing for other types. Nothing is converted: a
// VT_I4 of 2 does not match u"2".
bool holdsText(const VARIANT& value, std::u16string_view expected) {
    return V_VT(&value) == VT_BSTR && textOf(V_BSTR(&value)) == expected;
}

/// Initialises COM on this thread for the owner's lifetime.
class ComApartment {
public:
    // CoInitialize puts the thread in a single-threaded apartment. It answers S_FALSE when the
    // thread was already initialised; that counts as success too and needs its own CoUninitialize,
    // hence SUCCEEDED and not a comparison with S_OK.
    ComApartment() : status_(CoInitialize(nullptr)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    // A failed CoInitialize must not be balanced, or the thread would give up an initialisation it
    // never got.
    ~ComApartment() {
        if (SUCCEEDED(status_)) CoUninitialize();
    }
    bool ok() const { return SUCCEEDED(status_); }

private:
    HRESULT status_;
};

/// EXCEPINFO whose strings are freed with it.
struct ExceptionInfo {
    // Zeroed, so that the destructor frees null strings, which SysFreeString ignores, when the
    // call raised no exception.
    EXCEPINFO info{};
    ExceptionInfo() = default;
    ExceptionInfo(const ExceptionInfo&) = delete;
    ExceptionInfo& operator=(const ExceptionInfo&) = delete;
    // Strings that Invoke puts into an EXCEPINFO belong to its caller, so each call needs a fresh
    // ExceptionInfo: filling one twice would lose the first strings.
    ~ExceptionInfo() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
};

// Argument variants; they borrow what they point to or hold.
VARIANT refToVariant(VARIANT* target) {
    // Holds the address of `target`, which must stay in place until the call is over.
    // checkRefusals uses this to build variants that refer to themselves.
    VARIANT argument{};
    V_VT(&argument) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&argument) = target;
    return argument;
}
// A callee that writes back replaces the BSTR in the caller's slot, so `target` must belong to an
// owner that later frees whatever it finds there.
VARIANT refToBstr(BSTR* target) {
    VARIANT argument{};
    V_VT(&argument) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&argument) = target;
    return argument;
}
// Ownership stays with `text`, which must outlive the argument. VariantClear on the result would
// free the string a second time.
VARIANT textValue(const Bstr& text) {
    VARIANT argument{};
    V_VT(&argument) = VT_BSTR;
    V_BSTR(&argument) = text.get();
    return argument;
}
VARIANT numberValue(LONG number) {
    VARIANT argument{};
    V_VT(&argument) = VT_I4;
    V_I4(&argument) = number;
    return argument;
}
VARIANT nullValue() {
    VARIANT argument{};
    V_VT(&argument) = VT_NULL;
    return argument;
}
// No AddRef is made, so the argument must not be cleared and the object must live through the
// call.
VARIANT objectValue(IDispatch* object) {
    VARIANT argument{};
    V_VT(&argument) = VT_DISPATCH;
    V_DISPATCH(&argument) = object;
    return argument;
}
// The element type in the tag has to match the one the array was created with, VT_VARIANT in
// checkRefusals.
VARIANT arrayValue(SAFEARRAY* array) {
    VARIANT argument{};
    V_VT(&argument) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&argument) = array;
    return argument;
}

/// Calls method `id` with `arguments` in their declared order (IDispatch wants them reversed).
/// The entries borrow what they hold: the server writes only through references.
HRESULT invoke(IDispatch* object, DISPID id, const std::vector<VARIANT>& arguments, Variant& result,
               ExceptionInfo& exception) {
    // For readString the list {input, key, section} becomes {section, key, input}. The copy is
    // shallow: by-value entries keep the same string pointers and references still lead to the
    // caller's variables, so write-backs arrive although the vector is dropped on return.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    // No named arguments are passed, so their id array is null and their count 0.
    DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // Invoke wants a place for the index of a bad argument. It is not passed on: the checks judge
    // by the status and the EXCEPINFO.
    UINT badArgument = 0;
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                          result.get(), &exception.info, &badArgument);
}

// Returns an empty pointer on failure, after logging the failed check. runCalls and runAbout test
// for it and stop there.
ComPtr<IDispatch> createLexiformObject() {
    ComPtr<IDispatch> object;
    CLSID byProgId{};
    const bool found = SUCCEEDED(CLSIDFromProgID(L"Lexiform.LexiformObject", &byProgId));
    check(found && IsEqualCLSID(byProgId, kLexiformClass),
          "the ProgID Lexiform.LexiformObject names the class");
    if (!found) return object;
    // Creating from the looked-up id makes the test depend on the registration, as a script would.
    // If that id is the wrong one, the check above has already failed and the run goes on with the
    // class that is registered.
    const HRESULT created = CoCreateInstance(byProgId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                             reinterpret_cast<void**>(object.put()));
    check(SUCCEEDED(created) && object, "CoCreateInstance gives an IDispatch");
    return object;
}

// Asks for one name at a time, as a late-bound caller does before its first call.
void checkDispatchIds(IDispatch* object) {
    const struct {
        const wchar_t* name;
        DISPID expected;
        const char* what;
    } methods[] = {{L"readString", kReadString, "readString has dispatch id 0x60030000"},
                   {L"modString", kModString, "modString has dispatch id 0x60030001"},
                   {L"About", kAbout, "About has dispatch id 0x60030003"}};
    for (const auto& method : methods) {
        // GetIDsOfNames takes a pointer to non-const text although the names are input, hence the
        // cast.
        LPOLESTR name = const_cast<LPOLESTR>(method.name);
        // Starts at 0, which is none of the expected ids, so a call that reports S_OK without
        // storing an id still fails the check.
        DISPID id = 0;
        const HRESULT status = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        check(status == S_OK && id == method.expected, method.what);
    }
    LPOLESTR hidden = const_cast<LPOLESTR>(L"getSection");
    DISPID id = 0;
    check(
        object->GetIDsOfNames(IID_NULL, &hidden, 1, LOCALE_USER_DEFAULT, &id) == DISP_E_UNKNOWNNAME,
        "getSection is not part of the interface");
}

/// A VARIANT owner holding a copy of `text`.
void setText(Variant& variant, std::u16string_view text) {
    // Releases what the variant held before, so the same variant can be set again without a leak.
    VariantClear(variant.get());
    V_VT(variant.get()) = VT_BSTR;
    // detach hands the string over to the variant, which from now on has to free it. With the type
    // already set to VT_BSTR, VariantClear will do so.
    V_BSTR(variant.get()) = Bstr(text).detach();
}

// Passes modString's first argument in three forms while the other arguments stay the same, then
// does a by-reference call of readString. Each block has its own variants, so nothing carries over
// from one call to the next.
void checkArgumentPassing(IDispatch* object) {
    const Bstr key(u"m"), section(u"b"), newContent(u"v");
    const std::u16string_view before = u"[a]\r\nk=1\r\n";
    // The returned text and the text written back differ on purpose: returned, "[b]" follows "k=1"
    // directly; written back, a blank line stands between them. Swapping the two outputs in the
    // server would therefore fail the checks.
    const std::u16string_view returned = u"[a]\r\nk=1\r\n[b]\r\nm=v";
    const std::u16string_view written = u"[a]\r\nk=1\r\n\r\n[b]\r\nm=v";
    // The order is modString's own after its first argument: new content, key, section. The
    // entries borrow from the three Bstr objects above, which live to the end of the function.
    const std::vector<VARIANT> rest = {textValue(newContent), textValue(key), textValue(section)};
    auto withFirst = [&rest](VARIANT first) {
        std::vector<VARIANT> arguments{first};
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        return arguments;
    };

    {  // a script's variable
        Variant current, result;
        ExceptionInfo exception;
        setText(current, before);
        const HRESULT status =
            invoke(object, kModString, withFirst(refToVariant(current.get())), result, exception);
        check(status == S_OK && holdsText(*result.get(), returned),
              "modString with VT_BYREF|VT_VARIANT returns the new text");
        check(holdsText(*current.get(), written),
              "modString writes the changed text back through VT_BYREF|VT_VARIANT");
    }
    {  // a compiled client's string variable
        Variant current, result;
        ExceptionInfo exception;
        setText(current, before);
        // The address is that of the string slot inside `current`. The variant's type tag stays
        // VT_BSTR, so when the server replaces the string, `current` owns the new one and
        // holdsText can read it.
        const HRESULT status = invoke(
            object, kModString, withFirst(refToBstr(&V_BSTR(current.get()))), result, exception);
        check(status == S_OK && holdsText(*result.get(), returned),
              "modString with VT_BYREF|VT_BSTR returns the new text");
        check(holdsText(*current.get(), written),
              "modString writes the changed text back through VT_BYREF|VT_BSTR");
    }
    {  // an expression: by value, nothing to write back into
        // With a by-value entry only the result can show the change. That the entry itself is left
        // alone is tested in checkByValueArgumentsUntouched.
        const Bstr current(before);
        Variant result;
        ExceptionInfo exception;
        const HRESULT status =
            invoke(object, kModString, withFirst(textValue(current)), result, exception);
        check(status == S_OK && holdsText(*result.get(), returned),
              "modString with a by-value text returns the new text");
    }
    {  // readString leaves its by-reference arguments as they were
        Variant input, readKey, readSection, result;
        ExceptionInfo exception;
        // Both sections have a key k with different values, so the answer "2" proves that the
        // section argument was used. Ignoring it and taking the first k would give "1".
        setText(input, u"[a]\r\nk=1\r\n[b]\r\nk=2");
        setText(readKey, u"k");
        setText(readSection, u"b");
        const HRESULT status = invoke(object, kReadString,
                                      {refToVariant(input.get()), refToVariant(readKey.get()),
                                       refToVariant(readSection.get())},
                                      result, exception);
        check(status == S_OK && holdsText(*result.get(), u"2"),
              "readString with VT_BYREF|VT_VARIANT arguments reads the value");
        check(holdsText(*input.get(), u"[a]\r\nk=1\r\n[b]\r\nk=2") &&
                  holdsText(*readKey.get(), u"k") && holdsText(*readSection.get(), u"b"),
              "readString leaves its arguments as they were");
    }
}

/// By-value entries of DISPPARAMS are the caller's: after the call each holds what it held.
void checkByValueArgumentsUntouched(IDispatch* object) {
    const Bstr input(u"[a]\r\nk=1"), newContent(u"2"), key(u"k"), section(u"a");
    const struct {
        DISPID method;
        std::vector<VARIANT> arguments;
        const char* what;
    } calls[] = {
        {kReadString,
         {textValue(input), textValue(key), textValue(section)},
         "readString leaves its by-value entries (type and text pointer) as they came"},
        {kModString,
         {textValue(input), textValue(newContent), textValue(key), textValue(section)},
         "modString leaves its by-value entries, the first one too, as they came"},
        {kModString,
         {textValue(input), numberValue(3), nullValue(), textValue(section)},
         "modString leaves by-value numbers and Null as they came"},
    };
    // This loop fills DISPPARAMS itself: invoke works on a private reversed copy that is gone when
    // it returns, so the entries could not be compared afterwards.
    for (const auto& call : calls) {
        Variant result;
        ExceptionInfo exception;
        std::vector<VARIANT> entries(call.arguments.rbegin(), call.arguments.rend());
        // A shallow copy that records types and pointers, not the characters they lead to. The
        // text check after the loop covers a change made in place to `input`.
        const std::vector<VARIANT> before = entries;
        DISPPARAMS parameters{entries.data(), nullptr, static_cast<UINT>(entries.size()), 0};
        UINT badArgument = 0;
        const HRESULT status =
            object->Invoke(call.method, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                           result.get(), &exception.info, &badArgument);
        bool untouched = true;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // V_I8 reads eight bytes whatever the type is, so a write into bytes that a VT_I4 or
            // VT_NULL entry does not use is noticed as well.
            untouched = untouched && V_VT(&entries[i]) == V_VT(&before[i]) &&
                        V_I8(&entries[i]) == V_I8(&before[i]);  // the whole value field
        }
        check(status == S_OK && untouched, call.what);
    }
    // Equal pointers do not show that the characters behind them are the same, so the text itself
    // is read here.
    check(input.view() == u"[a]\r\nk=1", "the caller's text is unchanged");
}

/// Texts pass through BSTRs unit for unit: NUL and lone surrogates included.
void checkUnusualUnits(IDispatch* object) {
    using namespace std::string_view_literals;
    // Six units: a, NUL, b, 0xD800, z, 0xDC00. The sv suffix keeps the full length, where a plain
    // pointer would end at the NUL. The z keeps the two surrogates apart; side by side they would
    // form a valid pair and no longer test lone ones.
    const std::u16string_view value = u"a\0b\xD800z\xDC00"sv;
    // The key is two units long, k and NUL, and the section name ends in a lone low surrogate.
    // Code that stops at a NUL would look for "k" and miss the entry.
    const Bstr input(std::u16string(u"[s\xDFFF]\r\nk\0="sv) + std::u16string(value)), key(u"k\0"sv),
        section(u"s\xDFFF");
    {
        Variant result;
        ExceptionInfo exception;
        const HRESULT status =
            invoke(object, kReadString, {textValue(input), textValue(key), textValue(section)},
                   result, exception);
        check(status == S_OK && holdsText(*result.get(), value),
              "readString reads a value with NUL and lone surrogates, under such a key");
    }
    {
        Variant current, result;
        ExceptionInfo exception;
        // The same section and key as in `input`, with x as the value. Because an existing value
        // is replaced and no section is added, the returned and the written-back text must both
        // equal `input`, unlike in checkArgumentPassing.
        setText(current, u"[s\xDFFF]\r\nk\0=x"sv);
        const Bstr newContent(value);
        const HRESULT status = invoke(object, kModString,
                                      {refToVariant(current.get()), textValue(newContent),
                                       textValue(key), textValue(section)},
                                      result, exception);
        check(status == S_OK && holdsText(*result.get(), textOf(input.get())) &&
                  holdsText(*current.get(), textOf(input.get())),
              "modString writes a value with NUL and lone surrogates");
    }
}

// An unknown id is answered by the status of Invoke itself. Refused arguments come back
// differently, as DISP_E_EXCEPTION with the reason in the EXCEPINFO (see checkRefusals).
void checkUnknownDispatchId(IDispatch* object) {
    Variant result;
    ExceptionInfo exception;
    check(invoke(object, 0x60030002, {}, result, exception) == DISP_E_MEMBERNOTFOUND,
          "dispatch id 0x60030002 answers DISP_E_MEMBERNOTFOUND");
}

/// A text longer than a BSTR can hold is refused, not cut (the server answers E_OUTOFMEMORY).
void checkTextLengthLimit() {
    // Where size_t is no wider than UINT, the maximum plus 1 would wrap to 0 and ask for an empty
    // text, so the check is left out there.
    if constexpr (sizeof(std::size_t) > sizeof(UINT)) {
        const char16_t unit = u'x';
        // 4294967295 + 1 = 4294967296, the first length that a UINT cannot hold. Narrowed to a
        // UINT it becomes 0, so a Bstr that did not test the length would quietly make an empty
        // string and no exception would come.
        const std::size_t tooLong = std::size_t{std::numeric_limits<UINT>::max()} + 1;
        bool refused = false;
        try {
            // Only the length is looked at: nothing reads beyond the one unit.
            const Bstr text(std::u16string_view(&unit, tooLong));
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        check(refused, "a text of 2^32 UTF-16 units is refused as a BSTR");
    }
}

void checkConversions(IDispatch* object) {
    {  // a number as key and Null as section (the empty name: header "[]")
        // The header "[]" has an empty name, which is what Null as section has to match, and the
        // number 42 has to find the key text "42".
        const Bstr input(u"[]\r\n42=forty-two");
        Variant result;
        ExceptionInfo exception;
        const HRESULT status =
            invoke(object, kReadString, {textValue(input), numberValue(42), nullValue()}, result,
                   exception);
        check(status == S_OK && holdsText(*result.get(), u"forty-two"),
              "readString reads a number as its text and Null as the empty text");
    }
    {  // a number as the new value
        Variant current, result;
        ExceptionInfo exception;
        // The key exists already, so its value is replaced in place: k=1 becomes k=-7, and the
        // result and the written-back text are the same.
        setText(current, u"[a]\r\nk=1");
        const Bstr key(u"k"), section(u"a");
        const HRESULT status = invoke(
            object, kModString,
            {refToVariant(current.get()), numberValue(-7), textValue(key), textValue(section)},
            result, exception);
        check(status == S_OK && holdsText(*result.get(), u"[a]\r\nk=-7") &&
                  holdsText(*current.get(), u"[a]\r\nk=-7"),
              "modString sets a number as its text");
    }
    // Booleans, dates and fractions read as VariantChangeType writes them as text.
    VARIANT boolean, date, fraction;
    V_VT(&boolean) = VT_BOOL;
    V_BOOL(&boolean) = VARIANT_TRUE;
    V_VT(&date) = VT_DATE;
    // The fraction .5 of a VT_DATE is noon, so the value has a time of day as well as a day.
    V_DATE(&date) = 45000.5;
    V_VT(&fraction) = VT_R8;
    V_R8(&fraction) = 2.5;
    for (const VARIANT& value : {boolean, date, fraction}) {
        Variant expected, result;
        ExceptionInfo exception;
        // The expected text is made at run time because VariantChangeType follows the user's
        // locale: 2.5 may read "2.5" or "2,5", and dates vary more. A fixed literal would tie the
        // test to one locale. The cast is needed because the source parameter is not const.
        VariantChangeType(expected.get(), const_cast<VARIANT*>(&value), 0, VT_BSTR);
        const Bstr key(u"k"), section(u"a");
        // Null as the first argument stands for an empty text, so modString has to build the
        // section from nothing. The expected result starts with a line break before "[a]" even
        // then.
        const HRESULT status =
            invoke(object, kModString, {nullValue(), value, textValue(key), textValue(section)},
                   result, exception);
        // The text depends on the machine, so it goes to the output to show what the check below
        // compared against.
        std::printf("     value of type %d as text: \"%ls\"\n", V_VT(&value),
                    V_BSTR(expected.get()));
        check(status == S_OK &&
                  holdsText(*result.get(),
                            u"\r\n[a]\r\nk=" + std::u16string(textOf(V_BSTR(expected.get())))),
              "modString takes a boolean, a date and a fraction as VariantChangeType's text");
    }
}

void checkRefusals(IDispatch* object) {
    const Bstr key(u"k"), section(u"a"), newContent(u"v");
    VARIANT self, first, second;  // reference chains that come back on themselves
    // The address is taken from the variable that receives the result, so `self` points at itself.
    // `first` and `second` then form a ring of two. Code that follows references until it meets a
    // plain value would never stop on either.
    self = refToVariant(&self);
    first = refToVariant(&second);
    second = refToVariant(&first);
    const struct {
        VARIANT input;
        const char* what;
    } refused[] = {
        {objectValue(object), "readString refuses an object with DISP_E_TYPEMISMATCH"},
        {refToVariant(&self), "readString refuses a variant that refers to itself likewise"},
        {refToVariant(&first), "readString refuses two variants that refer to each other likewise"},
    };
    // Each input is the first argument of readString; key and section are ordinary texts, so the
    // refusal can be put down to the input.
    for (const auto& argument : refused) {
        Variant result;
        ExceptionInfo exception;
        const HRESULT status =
            invoke(object, kReadString, {argument.input, textValue(key), textValue(section)},
                   result, exception);
        // Invoke reports the general DISP_E_EXCEPTION and the real reason is in scode. The source
        // must match exactly, while the description just has to be there, so its wording may
        // change.
        check(status == DISP_E_EXCEPTION && exception.info.scode == DISP_E_TYPEMISMATCH &&
                  exception.info.bstrSource &&
                  textOf(exception.info.bstrSource) == u"Lexiform.LexiformObject" &&
                  SysStringLen(exception.info.bstrDescription) > 0,
              argument.what);
    }
    {
        // A vector with one VARIANT element, passed as the new content. The argument entry borrows
        // it, so it is destroyed here after the call.
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
        Variant current, result;
        ExceptionInfo exception;
        setText(current, u"[a]\r\nk=1");
        const HRESULT status = invoke(
            object, kModString,
            {refToVariant(current.get()), arrayValue(array), textValue(key), textValue(section)},
            result, exception);
        SafeArrayDestroy(array);
        check(status == DISP_E_EXCEPTION && exception.info.scode == DISP_E_TYPEMISMATCH,
              "modString refuses an array with DISP_E_TYPEMISMATCH");
        // The first argument is by reference and valid, so the server could have written to it.
        // The refusal has to come before any write-back.
        check(holdsText(*current.get(), u"[a]\r\nk=1"),
              "a refused modString leaves its first argument unchanged");
    }
}

// Takes the pointer by value so that it can drop the object itself halfway through. This has to be
// the last check that uses the object.
void checkUnloading(ComPtr<IDispatch> object) {
    // Also adds a reference to the module, which keeps the code behind canUnloadNow mapped even
    // when COM would let the DLL go. FreeLibrary at the end gives it back.
    HMODULE server = LoadLibraryW(L"Lexiform.dll");  // the module COM loaded, not a new one
    check(server != nullptr, "Lexiform.dll is loaded in the client");
    if (!server) return;
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    // The type must carry STDAPICALLTYPE, because a 32-bit build would unbalance the stack with
    // another calling convention. Going through void* avoids compiler warnings about casts between
    // unrelated function types.
    const auto canUnloadNow = reinterpret_cast<CanUnloadNow>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllCanUnloadNow")));
    check(canUnloadNow != nullptr, "Lexiform.dll exports DllCanUnloadNow");
    if (canUnloadNow) {
        check(canUnloadNow() == S_FALSE, "DllCanUnloadNow answers S_FALSE while an object lives");
        // Assigning an empty pointer releases the object. A reference leaked by one of the earlier
        // calls would keep it alive and show up in the next check.
        object = ComPtr<IDispatch>();
        check(canUnloadNow() == S_OK, "DllCanUnloadNow answers S_OK after the last Release");

        ComPtr<IClassFactory> factory;
        const HRESULT got =
            CoGetClassObject(kLexiformClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(factory.put()));
        // The operands run from left to right: the factory is touched only if it was obtained, and
        // the unload question is asked after the lock is taken.
        check(SUCCEEDED(got) && factory->LockServer(TRUE) == S_OK && canUnloadNow() == S_FALSE,
              "DllCanUnloadNow answers S_FALSE while the factory is locked");
        // `factory` is still held here, so S_OK is expected although a reference to the class
        // factory exists: only the lock is meant to count.
        check(factory && factory->LockServer(FALSE) == S_OK && canUnloadNow() == S_OK,
              "DllCanUnloadNow answers S_OK once the lock is released");
        if (factory) {
            factory->LockServer(FALSE);  // one unlock more than locks: must change nothing
            // If the extra unlock took the server's lock count from 0 to -1, this lock would bring
            // it back to 0 and DllCanUnloadNow would answer S_OK while the server is locked.
            check(factory->LockServer(TRUE) == S_OK && canUnloadNow() == S_FALSE,
                  "an unlock without a lock does not cancel the next lock");
            check(factory->LockServer(FALSE) == S_OK && canUnloadNow() == S_OK,
                  "DllCanUnloadNow answers S_OK once that lock is released");
        }
    }
    // `factory` has gone out of scope by now, so its Release ran while this function still kept
    // the DLL mapped.
    FreeLibrary(server);
}

void runCalls() {
    ComPtr<IDispatch> object = createLexiformObject();
    if (!object) return;
    checkDispatchIds(object.get());
    checkArgumentPassing(object.get());
    checkConversions(object.get());
    checkRefusals(object.get());
    checkByValueArgumentsUntouched(object.get());
    checkUnusualUnits(object.get());
    checkUnknownDispatchId(object.get());
    checkTextLengthLimit();
    // Moved, not copied: a second pointer left here would keep the object alive, and the S_OK
    // check after the last Release could not pass.
    checkUnloading(std::move(object));
}

/// What the watcher saw of the About box.
struct AboutBoxSighting {
    HWND callerWindow = nullptr;  // a window of the calling thread, given to the watcher
    // Sampled by the watcher before it presses OK, because the window is expected to be enabled
    // again once the box is closed.
    bool callerWindowDisabled = false;
    bool found = false;
    std::wstring text;
    bool informationIcon = false;
    std::wstring buttons;  // captions of the visible buttons, each followed by ";"
    // Tells that the click was queued, not that the box has closed; that shows when About returns.
    bool pressed = false;
};

// EnumChildWindows calls this on the watcher thread, once per child window of the box, with the
// sighting's address as its parameter.
BOOL CALLBACK inspectBoxControl(HWND control, LPARAM sightingAddress) {
    auto& sighting = *reinterpret_cast<AboutBoxSighting*>(sightingAddress);
    wchar_t className[32] = {};
    GetClassNameW(control, className, 32);
    // The reported length may be larger than the real one, so the buffer takes it plus a
    // terminator and is then cut to the number of units copied. A control without text ends up
    // with an empty caption.
    const int length = GetWindowTextLengthW(control);
    std::wstring caption(length + 1, L'\0');
    caption.resize(GetWindowTextW(control, caption.data(), length + 1));
    const std::wstring_view kind = className;
    // Captions are collected, not just counted: a lone OK gives "OK;", while an added Cancel would
    // give "OK;Cancel;" and fail the comparison in runAbout.
    if (kind == L"Button" && IsWindowVisible(control)) {
        sighting.buttons += caption + L";";
    } else if (kind == L"Static" && (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        // The message goes to a window of another thread, so SendMessageW waits until the box's
        // own message loop answers it.
        const auto icon = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
        // LoadIconW returns a shared handle for a system icon, so comparing handles is enough to
        // recognise it. The test for null keeps two failed lookups from counting as a match.
        sighting.informationIcon =
            icon && icon == LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_INFORMATION));
    } else if (kind == L"Static" && !caption.empty()) {
        sighting.text = caption;
    }
    // FALSE would end the enumeration after the first control.
    return TRUE;
}

/// Waits for the About box, records what it shows and presses its OK button.
DWORD WINAPI watchAboutBox(void* sightingAddress) {
    auto& sighting = *static_cast<AboutBoxSighting*>(sightingAddress);
    HWND box = nullptr;
    // 300 tries with 100 ms between them give the box about 30 seconds to appear, half of what
    // runAbout later allows for the thread to end.
    for (int attempt = 0; attempt < 300 && !box; ++attempt) {
        // #32770 is the system's window class for dialogs, message boxes included; the title picks
        // out this one.
        box = FindWindowW(L"#32770", L"Lexiform - About");
        if (!box) Sleep(100);
    }
    if (!box) return 0;
    sighting.found = true;
    sighting.callerWindowDisabled = !IsWindowEnabled(sighting.callerWindow);
    // Has to finish before the click below, which closes the box and destroys its controls.
    EnumChildWindows(box, inspectBoxControl, reinterpret_cast<LPARAM>(&sighting));
    HWND ok = GetDlgItem(box, IDOK);
    // Posting returns at once, so the watcher does not have to wait for the box to handle the
    // click.
    sighting.pressed = ok && PostMessageW(ok, BM_CLICK, 0, 0);
    return 0;
}

// About does not return while its box is open, so this thread cannot close it. The order is
// therefore: caller's window, watcher thread, call, wait for the watcher, and only then the checks
// on what it saw.
void runAbout() {
    ComPtr<IDispatch> object = createLexiformObject();
    if (!object) return;
    // A window of the caller's thread, as a script host or a server's console has: while the
    // box is open it must not take input, which could call into the object again.
    const std::unique_ptr<std::remove_pointer_t<HWND>, decltype(&DestroyWindow)> callerWindow(
        CreateWindowExW(0, L"STATIC", L"Lexiform caller", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                        320, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr),
        &DestroyWindow);
    check(callerWindow != nullptr, "the caller's window opens");
    AboutBoxSighting sighting;
    // Set before the thread starts, so the watcher finds it without any locking.
    sighting.callerWindow = callerWindow.get();
    HANDLE watcher = CreateThread(nullptr, 0, watchAboutBox, &sighting, 0, nullptr);
    check(watcher != nullptr, "the watcher thread starts");
    // Without a watcher nobody would press OK and the call below would block, so About is not
    // called at all.
    if (!watcher) return;
    Variant result;
    ExceptionInfo exception;
    const HRESULT status = invoke(object.get(), kAbout, {}, result, exception);
    // The wait does more than test that the thread ends: the watcher writes to `sighting` without
    // a lock, and its fields may be read here because it has finished.
    const bool watcherDone = WaitForSingleObject(watcher, 60000) == WAIT_OBJECT_0;
    CloseHandle(watcher);
    check(watcherDone, "the watcher thread ends");
    if (!watcherDone) return;

    std::printf("About box text: \"%ls\"\n", sighting.text.c_str());
    check(sighting.found, "a window titled \"Lexiform - About\" shows");
    // The fixed start is 19 characters long: 15 for "Lexiform v1.0.0" and 4 for the two line
    // breaks. A size above 19 means that credits follow, and it also ensures that back() has a
    // character to read. rfind with position 0 tests the start alone.
    check(sighting.text.rfind(L"Lexiform v1.0.0\r\n\r\n", 0) == 0 && sighting.text.size() > 19 &&
              sighting.text.back() != L'\n',
          "the text starts with Lexiform v1.0.0 and an empty line, then the credits");
    check(sighting.informationIcon, "the box shows the information icon");
    check(sighting.buttons == L"OK;", "the box has one button, OK");
    check(sighting.pressed, "the watcher presses OK");
    // Two moments are compared: the watcher's note from while the box was open, and the window's
    // state now.
    check(sighting.callerWindowDisabled && IsWindowEnabled(callerWindow.get()),
          "the box is task-modal: the caller's window is disabled while it shows, enabled after");
    check(status == S_OK && V_VT(result.get()) == VT_EMPTY, "About returns an empty variant");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // msvcrt would hold back output to a pipe
    const std::string_view mode = argc > 1 ? argv[1] : "";
    // A wrong or absent mode ends the program before COM is started and before a check is logged.
    if (mode != "calls" && mode != "about") {
        std::printf("usage: LexiformClient calls|about\n");
        return 2;
    }
    {
        // The inner block ends the apartment before the summary. runCalls and runAbout keep their
        // COM pointers in local variables, so those are released before CoUninitialize runs.
        ComApartment apartment;
        check(apartment.ok(), "CoInitialize");
        if (apartment.ok()) mode == "calls" ? runCalls() : runAbout();
    }
    return checkLog.finish(mode == "calls" ? "lexiform-client calls" : "lexiform-client about");
}
