#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "export_folder.hpp"
#include "export_name_check.hpp"
#include "item_files.hpp"
#include "settings/printable_text.hpp"

namespace varnel::convert {
namespace {

std::string systemReason(int error) {
    return std::strerror(error);
}

// A descriptor closed when this goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const noexcept { return descriptor_; }
    // Closes now, reporting the system's verdict (a delayed write error shows here).
    int close() noexcept {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result;
    }

private:
    int descriptor_;
};

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using DirectoryListing = std::unique_ptr<DIR, DirectoryCloser>;

// The listing of the folder open as `folder`, which stays open; null with errno set on failure.
DirectoryListing listingOf(int folder) {
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    DirectoryListing listing(::fdopendir(copy));
    if (!listing) {
        const int error = errno;
        ::close(copy);
        errno = error;
    }
    return listing;
}

// The names in a listing, "." and ".." left out; errno tells a failed read from the end.
const char* nextName(DIR* listing) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) return nullptr;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") return entry->d_name;
    }
}

bool writeAll(int descriptor, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// What writeNewFile did: 0 or the error number, and whether it created the file.
struct NewFileOutcome {
    int error = 0;
    bool created = false;
};

// Writes `bytes` to the new file `name` in `folder`, flushed to disk.
NewFileOutcome writeNewFile(int folder, const std::string& name, const std::string& bytes) {
    Descriptor out(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0) return {errno, false};
    NewFileOutcome outcome{0, true};
    if (!writeAll(out.get(), bytes) || ::fsync(out.get()) != 0) outcome.error = errno;
    if (out.close() != 0 && outcome.error == 0) outcome.error = errno;
    return outcome;
}

// The error numbers of a file system that lacks the call (FAT and exFAT take no hard link, some
// take no rename flags).
bool callIsLacking(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EXDEV ||
           error == EMLINK || error == ENOSYS || error == EINVAL;
}

constexpr std::string_view kExists = "exists already (--force replaces it)";

// Gives the complete file `temporary` the name `finalName` in `folder`, failing rather than
// replacing a file that came there since the check: by a hard link, by a rename that does not
// replace, and where the file system has neither, by writing `bytes` once more into a file that
// only this call creates. Returns "" or the reason.
std::string publishWithoutReplacing(int folder, const std::string& temporary,
                                    const std::string& finalName, const std::string& bytes,
                                    const PublishCalls& calls) {
    if (calls.link(folder, temporary.c_str(), folder, finalName.c_str(), 0) == 0) return {};
    if (errno == EEXIST) return std::string(kExists);
    if (!callIsLacking(errno)) return systemReason(errno);
    if (calls.renameNoReplace(folder, temporary.c_str(), folder, finalName.c_str()) == 0) return {};
    if (errno == EEXIST) return std::string(kExists);
    if (!callIsLacking(errno)) return systemReason(errno);
    const NewFileOutcome written = writeNewFile(folder, finalName, bytes);
    if (written.error == 0) return {};
    if (written.error == EEXIST) return std::string(kExists);
    // A file this call created and could not complete goes, so that none stands half written.
    if (written.created) ::unlinkat(folder, finalName.c_str(), 0);
    return systemReason(written.error);
}

// Writes `file` in the folder `folder` under a temporary name, then gives it its own name:
// replacing what stands there only when `replace`. Returns "" or the reason.
std::string writeFile(int folder, const ExportFile& file, bool replace, const PublishCalls& calls) {
    const std::string finalName(file.name);
    const std::string temporary =
        temporaryFileName(finalName, static_cast<unsigned long>(::getpid()));
    // A leftover of a run that was killed has the same name only with the same process number.
    ::unlinkat(folder, temporary.c_str(), 0);
    const NewFileOutcome written = writeNewFile(folder, temporary, file.bytes);
    std::string problem = written.error == 0 ? std::string() : systemReason(written.error);
    if (problem.empty()) {
        if (replace) {
            // renameat replaces a link standing under the name, never what it points to.
            if (::renameat(folder, temporary.c_str(), folder, finalName.c_str()) != 0)
                problem = systemReason(errno);
        } else {
            problem = publishWithoutReplacing(folder, temporary, finalName, file.bytes, calls);
        }
    }
    ::unlinkat(folder, temporary.c_str(), 0);
    return problem.empty() ? std::string() : finalName + ": " + problem;
}

int renameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
#ifdef RENAME_NOREPLACE
    return ::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE);
#else
    (void)fromFolder, (void)from, (void)toFolder, (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

// Creates `dirText` and each missing folder above it.
void createFolders(const std::string& dirText) {
    for (std::size_t end = dirText.find('/', 1);; end = dirText.find('/', end + 1)) {
        const std::string prefix = dirText.substr(0, end);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            struct stat status {};
            // An existing folder that refuses a new entry (read-only, no write right) is passed.
            if (end == std::string::npos || ::stat(prefix.c_str(), &status) != 0 ||
                !S_ISDIR(status.st_mode)) {
                throw ExportFolderError("the export folder \"" + dirText +
                                        "\" cannot be created: " + systemReason(error));
            }
        }
        if (end == std::string::npos) return;
    }
}

constexpr std::string_view kOnlyItemFolders =
    "; an export writes only into a folder that is empty or holds only item folders";

[[noreturn]] void refuseFolder(const std::string& dirText, const std::string& what) {
    throw ExportFolderError("the export folder \"" + dirText + "\" " + what);
}

// `entry` ("" for the export folder itself) could not be looked at.
[[noreturn]] void refuseUnchecked(const std::string& dirText, const std::string& entry, int error) {
    refuseFolder(dirText, "cannot be checked: " +
                              (entry.empty() ? std::string() : quotedText(entry) + ": ") +
                              systemReason(error));
}

// Refuses the export folder open as `folder` unless each entry is a folder holding nothing but
// item files.
void checkHoldsOnlyItemFolders(int folder, const std::string& dirText) {
    DirectoryListing listing = listingOf(folder);
    if (!listing) refuseUnchecked(dirText, "", errno);
    while (const char* entryName = nextName(listing.get())) {
        const std::string name = entryName;
        Descriptor item(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (item.get() < 0) {
            if (errno == ENOTDIR || errno == ELOOP) {
                refuseFolder(dirText, "holds " + quotedText(name) +
                                          ", which is not an item folder" +
                                          std::string(kOnlyItemFolders));
            }
            refuseUnchecked(dirText, name, errno);
        }
        DirectoryListing files = listingOf(item.get());
        if (!files) refuseUnchecked(dirText, name, errno);
        while (const char* fileName = nextName(files.get())) {
            const std::string path = name + "/" + fileName;
            struct stat status {};
            if (::fstatat(item.get(), fileName, &status, AT_SYMLINK_NOFOLLOW) != 0)
                refuseUnchecked(dirText, path, errno);
            if (S_ISDIR(status.st_mode) || !isItemFolderEntry(fileName, false)) {
                refuseFolder(dirText, "holds " + quotedText(path) + ", which is not an item file" +
                                          std::string(kOnlyItemFolders));
            }
        }
        if (errno != 0) refuseUnchecked(dirText, name, errno);
    }
    if (errno != 0) refuseUnchecked(dirText, "", errno);
}

}  // namespace

PublishCalls systemPublishCalls() noexcept {
    return {::linkat, renameNoReplace};
}

ExportFolder::ExportFolder(const std::string& dirText)
    : ExportFolder(dirText, systemPublishCalls()) {}

ExportFolder::ExportFolder(const std::string& dirText, PublishCalls publish) : publish_(publish) {
    createFolders(dirText);
    descriptor_ = ::open(dirText.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0) {
        throw ExportFolderError("the export folder \"" + dirText +
                                "\" cannot be opened: " + systemReason(errno));
    }
    try {
        checkHoldsOnlyItemFolders(descriptor_, dirText);
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

ExportFolder::~ExportFolder() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::string ExportFolder::writeItem(std::string_view name, std::span<const ExportFile> files,
                                    bool replaceExisting, const FolderClaim& claim) {
    const std::string folderName(name);
    if (::mkdirat(descriptor_, folderName.c_str(), 0777) != 0 && errno != EEXIST)
        return "the item folder cannot be created: " + systemReason(errno);
    // O_NOFOLLOW: a link standing where the item folder goes is refused, never followed.
    Descriptor folder(
        ::openat(descriptor_, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return "a link or a file stands where the item folder goes; it is left alone";
        return "the item folder cannot be opened: " + systemReason(errno);
    }
    if (claim) {
        struct stat status {};
        if (::fstat(folder.get(), &status) != 0)
            return "the item folder cannot be opened: " + systemReason(errno);
        const FolderIdentity identity{static_cast<std::uint64_t>(status.st_dev),
                                      static_cast<std::uint64_t>(status.st_ino)};
        if (std::string refusal = claim(identity); !refusal.empty()) return refusal;
    }
    if (!replaceExisting) {
        for (const ExportFile& file : files) {
            struct stat status {};
            const std::string fileName(file.name);
            if (::fstatat(folder.get(), fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                return fileName + ": " + std::string(kExists);
        }
    }
    for (const ExportFile& file : files) {
        if (std::string problem = writeFile(folder.get(), file, replaceExisting, publish_);
            !problem.empty())
            return problem;
    }
    // The new names last as long as the files.
    ::fsync(folder.get());
    return {};
}

}  // namespace varnel::convert
