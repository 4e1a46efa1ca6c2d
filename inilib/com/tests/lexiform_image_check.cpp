// Checks what Lexiform.dll carries in its file, without loading it as code: the version block
// and the embedded type library. Both are read as data, so a 64-bit process can check the
// 32-bit DLL too (on hosts that run no 32-bit code this is all that can be checked of it).
//   LexiformImageCheck DLL win32|win64
// Prints "ok"/"FAIL" per check and a summary line; exits with 0 only when every check passed.
#include <windows.h>

#include <oleauto.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check_log.hpp"
#include "com_handles.hpp"

using lexiform::com::Bstr;
using lexiform::com::ComPtr;

namespace {

// check() logs a condition and also returns it, so the functions below can stop where the next
// step would need what has just failed.
lexiform::com::testing::CheckLog checks;

constexpr GUID kLibrary = {
    0x5476b700, 0x7509, 0x49ec, {0xb0, 0xfd, 0x5c, 0x32, 0xef, 0xfe, 0x62, 0xd1}};
// The same value as kLexiformClass in the client test; the two must change together.
constexpr CLSID kClass = {
    0x94c6bdf4, 0xe4c7, 0x4610, {0xb0, 0x2c, 0x7e, 0x6a, 0x46, 0x6d, 0x57, 0x9c}};
constexpr IID kInterface = {
    0xbf05788b, 0x136f, 0x405f, {0x9a, 0x12, 0x3d, 0xd4, 0x0b, 0x45, 0x30, 0xbc}};

/// The string `name` of version block `block` (US English, Unicode), or "<absent>".
std::wstring versionString(const std::vector<BYTE>& block, const wchar_t* name) {
    // The middle part of the path is the language followed by the code page in hexadecimal: 0409
    // is US English and 04B0 is 1200, UTF-16. A block stored under another pair would make each
    // string read as absent.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    // The marker keeps a missing string apart from one that is there but empty, which matters for
    // OLESelfRegister, whose expected value is "".
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value) return L"<absent>";
    // The value lies inside `block`; the conversion to std::wstring copies it up to its
    // terminator, so the result does not depend on the block.
    return static_cast<const wchar_t*>(value);
}

void checkVersionBlock(const std::wstring& file) {
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    // The extra byte means the vector is not empty even for size 0. In that case the condition
    // below stops before the read.
    std::vector<BYTE> block(size + 1);
    if (!checks.check(size > 0 && GetFileVersionInfoW(file.c_str(), 0, size, block.data()),
                      "Lexiform.dll has a version block")) {
        return;
    }
    // VerQueryValueW returns addresses inside `block`, so `fixed` and `translation` are not freed
    // and are valid as long as the block is.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Each DWORD packs two 16-bit parts of the version: 0x00010000 is 1 and 0, and the low DWORD 0
    // is 0 and 0, together 1.0.0.0. The query stands first so that `fixed` is read only when it
    // was set.
    checks.check(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
                     fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0 &&
                     fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0 &&
                     fixed->dwFileType == VFT_DLL,
                 "file and product version 1.0.0.0, file type DLL");
    const DWORD* translation = nullptr;
    // In memory the language is the low word and the code page the high one, so the value is
    // 0x04B00409, while the string path writes the language first. A length of one DWORD means
    // that the block lists a single translation.
    checks.check(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(const_cast<DWORD**>(&translation)), &length) &&
            length == sizeof(DWORD) && *translation == MAKELONG(0x0409, 0x04B0),
        "the block is US English, Unicode (040904B0)");
    const struct {
        const wchar_t* name;
        const wchar_t* expected;
    } strings[] = {
        {L"FileVersion", L"1.00"},
        {L"ProductVersion", L"1.00"},
        {L"FileDescription", L"Used to manage virtual INI files in VarnelProject V4+ servers"},
        {L"ProductName", L"Lexiform"},
        {L"InternalName", L"Lexiform"},
        {L"OriginalFilename", L"Lexiform.dll"},
        {L"OLESelfRegister", L""},
    };
    // The message shows the string that was found, so a failure can be understood from the output
    // alone.
    for (const auto& entry : strings) {
        const std::wstring actual = versionString(block, entry.name);
        checks.check(actual == entry.expected, "version string %ls = \"%ls\"", entry.name,
                     actual.c_str());
    }
    // These two are tested for presence only, so their wording can change without breaking the
    // test.
    checks.check(versionString(block, L"CompanyName") != L"<absent>" &&
                     versionString(block, L"LegalCopyright") != L"<absent>",
                 "CompanyName and LegalCopyright are present");
}

/// Type attributes owned together with the type info that handed them out.
class TypeAttributes {
public:
    // Accepts an empty pointer, which is what a failed lookup leaves behind. The object then tests
    // false, so callers can check the lookup and the attributes in one step.
    explicit TypeAttributes(ComPtr<ITypeInfo> info) : info_(std::move(info)) {
        if (info_ && FAILED(info_->GetTypeAttr(&attributes_))) attributes_ = nullptr;
    }
    TypeAttributes(const TypeAttributes&) = delete;
    TypeAttributes& operator=(const TypeAttributes&) = delete;
    ~TypeAttributes() {
        // The attributes must go back to the ITypeInfo that gave them out. That is why info_ is
        // kept, and it is still alive here because members are destroyed after the destructor's
        // body.
        if (attributes_) info_->ReleaseTypeAttr(attributes_);
    }
    explicit operator bool() const { return attributes_ != nullptr; }
    // Does no test of its own: dereferencing is allowed only after operator bool has said true.
    const TYPEATTR* operator->() const { return attributes_; }

private:
    ComPtr<ITypeInfo> info_;
    TYPEATTR* attributes_ = nullptr;
};

// Member -1 names the type itself instead of one of its members. A failed lookup gives an empty
// name, which matches none of the expected ones.
std::wstring nameOf(ITypeInfo* info, MEMBERID member) {
    Bstr name;
    if (FAILED(info->GetDocumentation(member, name.put(), nullptr, nullptr, nullptr))) return {};
    return {reinterpret_cast<const wchar_t*>(name.view().data()), name.view().size()};
}

void checkLibrary(ITypeLib* library, SYSKIND platform) {
    TLIBATTR* attributes = nullptr;
    if (!checks.check(SUCCEEDED(library->GetLibAttr(&attributes)), "the library has attributes")) {
        return;
    }
    checks.check(IsEqualGUID(attributes->guid, kLibrary),
                 "the library is {5476B700-...-5C32EFFE62D1}");
    checks.check(attributes->wMajorVerNum == 1 && attributes->wMinorVerNum == 0,
                 "the library's version is 1.0 (it is %u.%u)", attributes->wMajorVerNum,
                 attributes->wMinorVerNum);
    checks.check(attributes->lcid == 0, "the library's locale is 0 (it is %lu)",
                 static_cast<unsigned long>(attributes->lcid));
    checks.check(attributes->syskind == platform, "the library is made for %s",
                 platform == SYS_WIN64 ? "64-bit Windows" : "32-bit Windows");
    // The library allocated the attributes and has to free them. This comes after the last read;
    // the early return above is taken when none were handed out.
    library->ReleaseTLibAttr(attributes);

    Bstr name, description;
    // Index -1 asks for the name and description of the library itself, not of one of its types.
    library->GetDocumentation(-1, name.put(), description.put(), nullptr, nullptr);
    checks.check(
        name.view() == u"Lexiform" &&
            description.view().starts_with(u"Lexiform 1.0 - a library for using virtual INI"),
        "the library is named Lexiform and describes itself");
}

/// The class: creatable, no application object, no events, _LexiformObject its default.
void checkClass(ITypeLib* library) {
    ComPtr<ITypeInfo> info;
    // The result code is not needed: a failed lookup shows as false attributes in the check below.
    library->GetTypeInfoOfGuid(kClass, info.put());
    const TypeAttributes attributes(info);
    if (!checks.check(static_cast<bool>(attributes),
                      "the library holds the class {94C6BDF4-...}")) {
        return;
    }
    checks.check(
        attributes->typekind == TKIND_COCLASS && nameOf(info.get(), -1) == L"LexiformObject",
        "the class is the coclass LexiformObject");
    checks.check((attributes->wTypeFlags & TYPEFLAG_FCANCREATE) &&
                     !(attributes->wTypeFlags & TYPEFLAG_FAPPOBJECT),
                 "the class is creatable and not an application object");
    INT flags = 0;
    HREFTYPE reference = 0;
    ComPtr<ITypeInfo> implemented;
    // Each step feeds the next: the number of implemented types, the flags of the first, its
    // reference, and the type behind that reference. Any failure ends the chain and makes the
    // final check fail.
    const bool single = attributes->cImplTypes == 1 &&
                        SUCCEEDED(info->GetImplTypeFlags(0, &flags)) &&
                        SUCCEEDED(info->GetRefTypeOfImplType(0, &reference)) &&
                        SUCCEEDED(info->GetRefTypeInfo(reference, implemented.put()));
    const TypeAttributes implementedAttributes(implemented);
    // IMPLTYPEFLAG_FSOURCE would mark an interface that the class calls, that is, one for events,
    // so it has to be absent.
    checks.check(single && (flags & IMPLTYPEFLAG_FDEFAULT) && !(flags & IMPLTYPEFLAG_FSOURCE) &&
                     implementedAttributes && IsEqualGUID(implementedAttributes->guid, kInterface),
                 "the class implements _LexiformObject alone, as its default interface, no events");
}

/// The type that `info` refers to as implemented type `index`; for the dispatch side of a dual
/// interface, index -1 is its table of operations.
ComPtr<ITypeInfo> implementedType(ITypeInfo* info, UINT index) {
    // An index of -1 turns into the largest UINT, which GetRefTypeOfImplType reads as a request
    // for the other side of a dual interface.
    HREFTYPE reference = 0;
    ComPtr<ITypeInfo> implemented;
    if (SUCCEEDED(info->GetRefTypeOfImplType(index, &reference))) {
        info->GetRefTypeInfo(reference, implemented.put());
    }
    return implemented;
}

/// The interface: dual, hidden, non-extensible, OLE Automation, version 1.0, derived from
/// IDispatch, with exactly readString, modString and About at their dispatch ids.
void checkInterface(ITypeLib* library) {
    ComPtr<ITypeInfo> info;
    library->GetTypeInfoOfGuid(kInterface, info.put());
    const TypeAttributes attributes(info);
    if (!checks.check(static_cast<bool>(attributes),
                      "the library holds the interface {BF05788B-...}")) {
        return;
    }
    checks.check(nameOf(info.get(), -1) == L"_LexiformObject" && attributes->wMajorVerNum == 1 &&
                     attributes->wMinorVerNum == 0,
                 "the interface is _LexiformObject, version 1.0");
    // A dual interface has two descriptions under one GUID. The lookup gives the dispatch side;
    // flags, base and methods are read from the table side found here.
    const ComPtr<ITypeInfo> vtableSide = implementedType(info.get(), -1);
    const TypeAttributes vtableAttributes(vtableSide);
    if (!checks.check(attributes->typekind == TKIND_DISPATCH && vtableAttributes &&
                          vtableAttributes->typekind == TKIND_INTERFACE,
                      "the interface is dual: a dispatch interface with a table of operations")) {
        return;
    }
    // The type library keeps the attributes on the table of operations; its dispatch side
    // repeats all but oleautomation.
    constexpr WORD expectedFlags =
        TYPEFLAG_FDUAL | TYPEFLAG_FHIDDEN | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;
    // The mask requires these four flags and lets others be set as well. The message prints the
    // whole value.
    checks.check((vtableAttributes->wTypeFlags & expectedFlags) == expectedFlags,
                 "the interface is dual, hidden, nonextensible and oleautomation (flags 0x%x)",
                 vtableAttributes->wTypeFlags);
    // On the table side, index 0 is the interface it is derived from.
    const ComPtr<ITypeInfo> base = implementedType(vtableSide.get(), 0);
    const TypeAttributes baseAttributes(base);
    checks.check(baseAttributes && IsEqualGUID(baseAttributes->guid, IID_IDispatch),
                 "the interface derives from IDispatch");

    // Each method: its name, dispatch id and the [in, out] VARIANT* parameters before the
    // [out, retval] result.
    const struct {
        std::wstring_view name;
        MEMBERID id;
        SHORT variantParameters;
        VARTYPE result;
    } expected[] = {{L"readString", 0x60030000, 3, VT_BSTR},
                    {L"modString", 0x60030001, 4, VT_BSTR},
                    {L"About", 0x60030003, 0, VT_VARIANT}};
    // On the table side the count leaves out the methods inherited from IDispatch, so 3 is the
    // exact number to expect.
    checks.check(vtableAttributes->cFuncs == std::size(expected),
                 "the interface has exactly three methods of its own (it has %u); no 0x60030002",
                 vtableAttributes->cFuncs);
    // Bounded by both counts: if the library has more methods than expected, which the check above
    // reports, the loop does not read past `expected`.
    for (UINT index = 0; index < vtableAttributes->cFuncs && index < std::size(expected); ++index) {
        const auto& method = expected[index];
        FUNCDESC* function = nullptr;
        if (FAILED(vtableSide->GetFuncDesc(index, &function))) continue;
        // The result counts as a parameter too: readString has 3 + 1 = 4, modString 4 + 1 = 5 and
        // About 0 + 1 = 1.
        bool parameters = function->cParams == method.variantParameters + 1;
        for (SHORT p = 0; parameters && p < function->cParams; ++p) {
            const ELEMDESC& parameter = function->lprgelemdescParam[p];
            const bool last = p == function->cParams - 1;
            const USHORT flags = parameter.paramdesc.wParamFlags;
            // Each parameter must be a pointer: to a VARIANT going in and out, or, in last place,
            // to the result type. lptdesc is a union member that is meaningful only for VT_PTR, so
            // the type is tested before it is followed.
            parameters =
                parameter.tdesc.vt == VT_PTR &&
                parameter.tdesc.lptdesc->vt == (last ? method.result : VARTYPE{VT_VARIANT}) &&
                (last ? (flags & PARAMFLAG_FRETVAL) && (flags & PARAMFLAG_FOUT)
                      : (flags & PARAMFLAG_FIN) && (flags & PARAMFLAG_FOUT));
        }
        // The number in the message is the position in the whole table counted from 0: IUnknown's
        // 3 and IDispatch's 4 operations come first, so readString is method 7. It is there for
        // the reader and is not compared with the library.
        checks.check(nameOf(vtableSide.get(), function->memid) == method.name &&
                         function->memid == method.id && parameters,
                     "method %u is %ls, dispatch id 0x%lx, its parameters as declared", index + 7,
                     std::wstring(method.name).c_str(),
                     static_cast<unsigned long>(function->memid));
        // Released after the check, because the parameter descriptions and memid are read from
        // this memory.
        vtableSide->ReleaseFuncDesc(function);
    }
}

void checkTypeLibrary(const std::wstring& file, SYSKIND platform) {
    ComPtr<ITypeLib> library;
    // REGKIND_NONE loads the library without registering it, so the check leaves the registry as
    // it was.
    const HRESULT loaded = LoadTypeLibEx(file.c_str(), REGKIND_NONE, library.put());
    if (!checks.check(SUCCEEDED(loaded), "the type library loads from the DLL's resource (0x%08lx)",
                      static_cast<unsigned long>(loaded))) {
        return;
    }
    checkLibrary(library.get(), platform);
    checkClass(library.get());
    checkInterface(library.get());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // msvcrt would hold back output to a pipe
    const std::wstring_view platform = argc > 2 ? argv[2] : L"";
    // The platform is the second argument, so passing this test also proves that argv[1] is there
    // for the calls below.
    if (platform != L"win32" && platform != L"win64") {
        std::printf("usage: LexiformImageCheck DLL win32|win64\n");
        return 2;
    }
    // The two parts are independent: a missing version block ends its own function, and the type
    // library is still checked.
    checkVersionBlock(argv[1]);
    checkTypeLibrary(argv[1], platform == L"win64" ? SYS_WIN64 : SYS_WIN32);
    return checks.finish("lexiform-image");
}
