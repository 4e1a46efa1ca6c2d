// Prints what a Windows program carries in its file, read as data (so that a 64-bit process reads
// a 32-bit program too): the version block's numbers and strings, whether an icon group is there,
// and the manifest. check-program-image compares the output with what the program must carry.
//   ProgramImageCheck PROGRAM
// Exits with 1 when the file cannot be read as an image.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Calls FreeLibrary when a DataModule goes out of scope, so every return in wmain after the load
// releases the handle. unique_ptr skips the deleter for a null handle, so a failed load frees
// nothing.
struct ModuleFree {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using DataModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree>;

// Converts in two passes: the first call has no buffer and only returns the byte count, the second
// fills a string of that size. The length is passed explicitly, so no terminating null is counted,
// and empty text gives an empty string.
std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

void printVersionBlock(const std::wstring& file) {
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    std::vector<BYTE> block(size + 1);
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, block.data())) {
        std::printf("version: none\n");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query points fixed into block rather than copying, so block must outlive it. Each
    // DWORD packs two parts: 0x00010002 in dwFileVersionMS prints as 1.2.
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
        std::printf("version: %u.%u.%u.%u type %u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
                    unsigned{LOWORD(fixed->dwFileVersionMS)},
                    unsigned{HIWORD(fixed->dwFileVersionLS)},
                    unsigned{LOWORD(fixed->dwFileVersionLS)}, unsigned{fixed->dwFileType});
    }
    for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"ProductName",
                                L"FileDescription", L"InternalName", L"OriginalFilename"}) {
        // 0409 is US English and 04B0 is code page 1200, Unicode. Strings stored only under
        // another pair are not found, and their lines are left out.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* value = nullptr;
        if (VerQueryValueW(block.data(), path.c_str(), &value, &length) && value) {
            std::printf("%s: %s\n", utf8(name).c_str(),
                        utf8(static_cast<const wchar_t*>(value)).c_str());
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ProgramImageCheck PROGRAM\n");
        return 2;
    }
    const std::wstring file = argv[1];
    // Loaded this way, the program's code does not run and its imports are not resolved; the
    // handle serves for resource lookups.
    const DataModule module(LoadLibraryExW(
        file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) {
        std::fprintf(stderr, "cannot read %s as an image (error %lu)\n", utf8(file).c_str(),
                     GetLastError());
        return 1;
    }
    printVersionBlock(file);
    // Only a group with ID 1 counts; an icon under another ID prints "no".
    std::printf("icon: %s\n",
                FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON) ? "yes" : "no");
    const HRSRC manifest = FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
    const HGLOBAL loaded = manifest ? LoadResource(module.get(), manifest) : nullptr;
    // A missing manifest is a result to print, not a failure, so the exit code stays 0.
    if (!loaded) {
        std::printf("manifest: none\n");
        return 0;
    }
    // Resource data carries no promised terminating null, so the length comes from SizeofResource.
    const std::string text(static_cast<const char*>(LockResource(loaded)),
                           SizeofResource(module.get(), manifest));
    std::printf("manifest:\n%s\n", text.c_str());
    return 0;
}
