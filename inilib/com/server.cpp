// The four exports of Lexiform.dll: class factory, unload check and self-registration.
#include <windows.h>

#include <olectl.h>

#include <array>
#include <new>
#include <string>
#include <string_view>

#include "com_handles.hpp"
#include "lexiform_object.hpp"
#include "server_state.hpp"

namespace lexiform::com {

std::wstring serverModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(serverModule, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

namespace {

constexpr const wchar_t* kProgId = L"Lexiform.LexiformObject";

#ifdef _WIN64
constexpr SYSKIND kTypeLibPlatform = SYS_WIN64;
#else
constexpr SYSKIND kTypeLibPlatform = SYS_WIN32;
#endif

/// The factory lives as long as the library; only LockServer keeps the library loaded.
class ClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return createLexiformObject(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            ++serverLocks;
            return S_OK;
        }
        // An unlock without a lock is ignored: a count below zero would let a later lock
        // leave the library free to unload.
        long locks = serverLocks.load();
        while (locks > 0 && !serverLocks.compare_exchange_weak(locks, locks - 1)) {
        }
        return S_OK;
    }
};

ClassFactory classFactory;

std::wstring guidText(REFGUID guid) {
    std::array<wchar_t, 40> text{};
    StringFromGUID2(guid, text.data(), static_cast<int>(text.size()));
    return text.data();
}

/// One registry value under HKEY_CLASSES_ROOT; an empty value name is the key's default.
struct RegistryValue {
    std::wstring key;
    const wchar_t* name;
    std::wstring data;
};

std::wstring classKey() {
    return L"CLSID\\" + guidText(CLSID_LexiformObject);
}

/// Every value that registration writes apart from the type library and its interface,
/// which RegisterTypeLib writes.
std::array<RegistryValue, 7> classRegistration() {
    const std::wstring clsid = guidText(CLSID_LexiformObject);
    const std::wstring key = classKey();
    return {{
        {key, L"", kProgId},
        {key + L"\\InprocServer32", L"", serverModulePath()},
        {key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {key + L"\\ProgID", L"", kProgId},
        {key + L"\\TypeLib", L"", guidText(LIBID_Lexiform)},
        {kProgId, L"", kProgId},
        {std::wstring(kProgId) + L"\\CLSID", L"", clsid},
    }};
}

/// Owns one open registry key.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    HKEY get() const { return key_; }
    HKEY* put() { return &key_; }

private:
    HKEY key_ = nullptr;
};

LSTATUS writeValue(const RegistryValue& value) {
    RegistryKey key;
    const LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, value.key.c_str(), 0, nullptr, 0,
                                           KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    return RegSetValueExW(key.get(), value.name, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.data.c_str()),
                          static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t)));
}

/// Whether the class registration in the other bitness's registry view names our ProgID. On
/// 64-bit Windows each view has its own class keys, but both share the ProgID key; on 32-bit
/// Windows there is one view, whose class key is already gone when this is asked.
bool otherViewNamesProgId() {
#ifdef _WIN64
    constexpr REGSAM otherView = KEY_WOW64_32KEY;
#else
    constexpr REGSAM otherView = KEY_WOW64_64KEY;
#endif
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (classKey() + L"\\ProgID").c_str(), 0,
                      KEY_QUERY_VALUE | otherView, key.put()) != ERROR_SUCCESS) {
        return false;
    }
    std::array<wchar_t, 64> progId{};
    DWORD size = sizeof(progId) - sizeof(wchar_t);
    return RegGetValueW(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, progId.data(),
                        &size) == ERROR_SUCCESS &&
           std::wstring_view(progId.data()) == kProgId;
}

/// Removes the class key, and the ProgID key unless the other bitness's class registration
/// still names it; a key that is already gone counts as removed.
bool removeClassKeys() {
    const auto removed = [](const std::wstring& key) {
        const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    };
    if (!removed(classKey())) return false;
    return otherViewNamesProgId() || removed(kProgId);
}

HRESULT registerServer() {
    const std::wstring path = serverModulePath();
    ComPtr<ITypeLib> library;
    if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put())) ||
        FAILED(RegisterTypeLib(library.get(), const_cast<wchar_t*>(path.c_str()), nullptr))) {
        return SELFREG_E_TYPELIB;
    }
    for (const RegistryValue& value : classRegistration()) {
        if (writeValue(value) != ERROR_SUCCESS) {
            removeClassKeys();
            return SELFREG_E_CLASS;
        }
    }
    return S_OK;
}

HRESULT unregisterServer() {
    const HRESULT typeLib = UnRegisterTypeLib(LIBID_Lexiform, 1, 0, 0, kTypeLibPlatform);
    const bool typeLibRemoved = SUCCEEDED(typeLib) || typeLib == TYPE_E_REGISTRYACCESS;
    if (!removeClassKeys()) return SELFREG_E_CLASS;
    return typeLibRemoved ? S_OK : SELFREG_E_TYPELIB;
}

}  // namespace
}  // namespace lexiform::com

using namespace lexiform::com;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        serverModule = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() {
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_LexiformObject) return CLASS_E_CLASSNOTAVAILABLE;
    return classFactory.QueryInterface(iid, object);
}

STDAPI DllRegisterServer() {
    try {
        return registerServer();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllUnregisterServer() {
    try {
        return unregisterServer();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
