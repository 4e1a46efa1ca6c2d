/*
 * Opens an export folder through the Windows API and writes item folders into it. The constructor
 * creates what is missing of the path and throws unless the folder is empty or holds only item
 * folders. writeItem then makes one item folder, holds it open while checking what it is, lets the
 * caller's claim refuse it by its identity, and hands each file to writeFile, which writes under a
 * temporary name and moves the finished file to its real one. A failure of one item comes back as
 * text, with "" for success, so that the caller can go on with the next row.
 */
#include <windows.h>

#include <algorithm>

#include "export_folder.hpp"
#include "export_name_check.hpp"
#include "item_files.hpp"
#include "settings/printable_text.hpp"
#include "settings/wide_text.hpp"

namespace varnel::convert {
namespace {

using settings::narrow;
using settings::widen;

// Turns a system error code into text that can stand inside a longer message, falling back to the
// bare number when Windows has no text for it.
std::string systemReason(DWORD error) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and stores its address
    // in `text`, hence the cast of a pointer to the pointer. IGNORE_INSERTS is needed because no
    // arguments are passed for placeholders in the message.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = length > 0 ? narrow(std::wstring_view(text, length))
                                    : "system error " + std::to_string(error);
    // The buffer comes from the system's local heap, so LocalFree releases it; `reason` already
    // holds its own copy.
    if (text != nullptr) LocalFree(text);
    // System messages usually end in a dot and a line break: "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

// A handle closed when this goes.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    // A copy would close the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return handle_; }
    // Closes early and tells whether that worked, which the destructor cannot report. The handle
    // is marked invalid either way, so the destructor does not close it again.
    bool close() noexcept {
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

// Writes one file so that its final name appears only once the content is complete. Returns "" or
// the file's name with the reason; the first problem is kept and skips the later steps, except
// closing and removing the temporary file.
std::string writeFile(const std::wstring& folder, const ExportFile& file, bool replace) {
    const std::string name(file.name);
    const std::wstring finalPath = folder + L"\\" + widen(name);
    const std::wstring temporary =
        folder + L"\\" + widen(temporaryFileName(name, GetCurrentProcessId()));
    // A leftover under the same temporary name, from an earlier process that had the same number,
    // would make CREATE_NEW fail.
    DeleteFileW(temporary.c_str());
    // CREATE_NEW refuses whatever stands under the name, and share mode 0 keeps other programs
    // from opening the file while it is being written.
    Handle out(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out.valid()) return name + ": " + systemReason(GetLastError());
    std::string problem;
    std::size_t written = 0;
    // An empty value skips the loop and still gives an empty file.
    while (problem.empty() && written < file.bytes.size()) {
        DWORD count = 0;
        // WriteFile takes a 32-bit count, so larger contents go in pieces of at most 1 GiB: 2.5
        // GiB takes three calls of 1, 1 and 0.5 GiB.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(file.bytes.size() - written, 1u << 30));
        if (!WriteFile(out.get(), file.bytes.data() + written, chunk, &count, nullptr))
            problem = systemReason(GetLastError());
        written += count;
    }
    // Flushed before the move, so that the final name is not given to content that has yet to
    // reach the disk.
    if (problem.empty() && !FlushFileBuffers(out.get())) problem = systemReason(GetLastError());
    // The handle must be closed before the move: it was opened without delete sharing, and Windows
    // refuses to rename a file held open that way.
    if (!out.close() && problem.empty()) problem = systemReason(GetLastError());
    if (problem.empty()) {
        // Without MOVEFILE_REPLACE_EXISTING the move fails rather than replace a file; with it, a
        // link standing under the name is replaced, never what it points to.
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExW(temporary.c_str(), finalPath.c_str(), flags)) {
            const DWORD error = GetLastError();
            problem = (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                          ? "exists already (--force replaces it)"
                          : systemReason(error);
        }
    }
    // Removes the temporary file after a failure; after a successful move nothing stands under
    // that name and the call has no effect.
    DeleteFileW(temporary.c_str());
    return problem.empty() ? std::string() : name + ": " + problem;
}

// A search handle closed when this goes.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        // Search handles must be closed with FindClose, not CloseHandle, which is why Handle does
        // not serve here.
        if (valid()) FindClose(handle_);
    }
    bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would take a missing
    // path for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates `folder` and each missing folder above it; 0 or the system's error code.
DWORD createFolderAndParents(const std::wstring& folder) {
    // The folder itself is tried first, and the parents only when the path to it is missing, so an
    // existing tree needs no rights on the folders above.
    if (CreateDirectoryW(folder.c_str(), nullptr)) return 0;
    const DWORD error = GetLastError();
    // An existing folder that refuses a new entry (no right to write, a drive's root) is passed.
    if (error == ERROR_ALREADY_EXISTS || isFolder(folder)) return 0;
    if (error != ERROR_PATH_NOT_FOUND) return error;
    // Finds where the parent's path ends, stepping back over repeated separators: in "C:\x\\y" the
    // last one is at 5, the loop moves to 4, and the parent is "C:\x".
    std::size_t cut = folder.find_last_of(L"\\/");
    while (cut != std::wstring::npos && cut > 0 &&
           (folder[cut - 1] == L'\\' || folder[cut - 1] == L'/'))
        --cut;
    // Above a drive ("C:") or a share's root there is nothing to create.
    if (cut == std::wstring::npos || cut == 0 || folder[cut - 1] == L':') return error;
    if (const DWORD parentError = createFolderAndParents(folder.substr(0, cut)); parentError != 0)
        return parentError;
    // Tried again now that the parent exists. Another program may have created the folder in the
    // meantime, which counts as success.
    if (CreateDirectoryW(folder.c_str(), nullptr)) return 0;
    return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : GetLastError();
}

constexpr std::string_view kOnlyItemFolders =
    "; an export writes only into a folder that is empty or holds only item folders";

// `dirText` is the path as the caller gave it, so the message shows what the user typed rather
// than the trimmed path.
[[noreturn]] void refuseFolder(const std::string& dirText, const std::string& what) {
    throw ExportFolderError("the export folder \"" + dirText + "\" " + what);
}

// Calls `visit` with the name and attributes of each entry of `folder` but "." and "..";
// `entryText` names the folder in a message ("" for the export folder itself).
template <typename Visit>
void forEachEntry(const std::wstring& folder, const std::string& dirText,
                  const std::string& entryText, Visit visit) {
    // FindNextFileW overwrites this one record, so the name handed to `visit` holds only during
    // that call. `visit` may throw; the search handle is closed then too.
    WIN32_FIND_DATAW found{};
    FindHandle search(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0));
    DWORD error = search.valid() ? 0 : GetLastError();
    // `error` also ends the loop: it stays 0 as long as an entry has been found, and the end of
    // the listing arrives as an error code.
    while (error == 0) {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") visit(name, found.dwFileAttributes);
        if (!FindNextFileW(search.get(), &found)) error = GetLastError();
    }
    // ERROR_NO_MORE_FILES is the normal end, and ERROR_FILE_NOT_FOUND comes from a folder without
    // a single entry, such as an empty drive's root, which lacks even "." and "..". Other codes
    // mean the listing is incomplete, so the folder is refused rather than taken half checked.
    if (error != ERROR_NO_MORE_FILES && error != ERROR_FILE_NOT_FOUND) {
        refuseFolder(dirText,
                     "cannot be checked: " +
                         (entryText.empty() ? std::string() : quotedText(entryText) + ": ") +
                         systemReason(error));
    }
}

// Refuses the export folder `folder` unless each entry is a folder (not a link to one) holding
// nothing but item files.
void checkHoldsOnlyItemFolders(const std::wstring& folder, const std::string& dirText) {
    forEachEntry(folder, dirText, "", [&](std::wstring_view itemName, DWORD attributes) {
        const std::string name = narrow(itemName);
        // A junction or a link to a folder carries the directory attribute as well, so the reparse
        // bit has to be asked separately.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            refuseFolder(dirText, "holds " + quotedText(name) + ", which is not an item folder" +
                                      std::string(kOnlyItemFolders));
        }
        forEachEntry(
            folder + L"\\" + std::wstring(itemName), dirText, name,
            [&](std::wstring_view fileName, DWORD fileAttributes) {
                const std::string file = narrow(fileName);
                // Case is ignored, so "NAME.TXT" counts as an item file. A folder is refused even
                // when it is named like one.
                if ((fileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !isItemFolderEntry(file, true)) {
                    refuseFolder(dirText, "holds " + quotedText(name + "/" + file) +
                                              ", which is not an item file" +
                                              std::string(kOnlyItemFolders));
                }
            });
    });
}

}  // namespace

ExportFolder::ExportFolder(const std::string& dirText) : folder_(widen(dirText)) {
    // Drops trailing separators but keeps a root: "out\\" becomes "out", while "C:\" stays,
    // because "C:" alone would mean the current folder of that drive.
    while (folder_.size() > 1 && (folder_.back() == L'\\' || folder_.back() == L'/') &&
           folder_[folder_.size() - 2] != L':')
        folder_.pop_back();
    if (const DWORD error = createFolderAndParents(folder_); error != 0) {
        throw ExportFolderError("the export folder \"" + dirText +
                                "\" cannot be created: " + systemReason(error));
    }
    // createFolderAndParents also reports success when a file stands under the name, so this is
    // where a file is turned away.
    const DWORD attributes = GetFileAttributesW(folder_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        throw ExportFolderError("the export folder \"" + dirText +
                                "\" cannot be opened: " + "it is not a folder");
    }
    checkHoldsOnlyItemFolders(folder_, dirText);
}

ExportFolder::~ExportFolder() = default;

// The steps run from creating the folder to writing the files, with each refusal placed before the
// first write. `name` must have passed exportNameProblem, since it is joined to the path
// unchecked.
std::string ExportFolder::writeItem(std::string_view name, std::span<const ExportFile> files,
                                    bool replaceExisting, const FolderClaim& claim) {
    const std::wstring itemFolder = folder_ + L"\\" + widen(name);
    if (!CreateDirectoryW(itemFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return "the item folder cannot be created: " + systemReason(GetLastError());
    // Held open without delete sharing while the files are written, so that the folder checked
    // here cannot be swapped for a link; a junction or link is opened as itself and refused.
    Handle folder(CreateFileW(itemFolder.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.valid()) return "the item folder cannot be opened: " + systemReason(GetLastError());
    // Asked of the open handle and not of the path, so the answer describes the very folder that
    // is being held.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(folder.get(), &information))
        return "the item folder cannot be opened: " + systemReason(GetLastError());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return "a link or a file stands where the item folder goes; it is left alone";
    // Asked of the file system, which alone knows which names lead to the same folder: case
    // beyond ASCII, short names.
    if (claim) {
        // The two halves of the file index form one 64-bit number: high 1 and low 2 give
        // 4294967298. The volume's serial number is needed too, as an index is unique only within
        // its volume.
        const FolderIdentity identity{
            information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
        if (std::string refusal = claim(identity); !refusal.empty()) return refusal;
    }
    // Looks for all the files before writing one, so that an existing last file does not leave the
    // others newly written. A file that appears after this check is still caught by the move in
    // writeFile.
    if (!replaceExisting) {
        for (const ExportFile& file : files) {
            const std::wstring path = itemFolder + L"\\" + widen(file.name);
            if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
                return std::string(file.name) + ": exists already (--force replaces it)";
        }
    }
    // Stops at the first failure; files already moved to their final names stay.
    for (const ExportFile& file : files) {
        if (std::string problem = writeFile(itemFolder, file, replaceExisting); !problem.empty())
            return problem;
    }
    return {};
}

}  // namespace varnel::convert
