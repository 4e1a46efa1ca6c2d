#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export_folder.hpp"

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

// Writes `file` in the folder `folder` under a temporary name, then gives it its own name:
// replacing what stands there only when `replace`. Returns "" or the reason.
std::string writeFile(int folder, const ExportFile& file, bool replace) {
    const std::string finalName(file.name);
    const std::string temporary = "." + finalName + "." + std::to_string(::getpid()) + ".part";
    // A leftover of a run that was killed has the same name only with the same process number.
    ::unlinkat(folder, temporary.c_str(), 0);
    Descriptor out(::openat(folder, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0) return finalName + ": " + systemReason(errno);
    std::string problem;
    if (!writeAll(out.get(), file.bytes) || ::fsync(out.get()) != 0) {
        problem = systemReason(errno);
    }
    if (out.close() != 0 && problem.empty()) problem = systemReason(errno);
    if (problem.empty()) {
        if (replace) {
            // renameat replaces a link standing under the name, never what it points to.
            if (::renameat(folder, temporary.c_str(), folder, finalName.c_str()) != 0)
                problem = systemReason(errno);
        } else if (::linkat(folder, temporary.c_str(), folder, finalName.c_str(), 0) != 0) {
            // A link fails rather than replace a file that came there since the check.
            problem =
                errno == EEXIST ? "exists already (--force replaces it)" : systemReason(errno);
        }
    }
    ::unlinkat(folder, temporary.c_str(), 0);
    return problem.empty() ? std::string() : finalName + ": " + problem;
}

}  // namespace

ExportFolder::ExportFolder(const std::string& dirText) {
    if (::mkdir(dirText.c_str(), 0777) != 0 && errno != EEXIST) {
        throw ExportFolderError("the export folder \"" + dirText +
                                "\" cannot be created: " + systemReason(errno));
    }
    descriptor_ = ::open(dirText.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0) {
        throw ExportFolderError("the export folder \"" + dirText +
                                "\" cannot be opened: " + systemReason(errno));
    }
}

ExportFolder::~ExportFolder() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::string ExportFolder::writeItem(std::string_view name, std::span<const ExportFile> files,
                                    bool replaceExisting) {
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
    if (!replaceExisting) {
        for (const ExportFile& file : files) {
            struct stat status {};
            const std::string fileName(file.name);
            if (::fstatat(folder.get(), fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                return fileName + ": exists already (--force replaces it)";
        }
    }
    for (const ExportFile& file : files) {
        if (std::string problem = writeFile(folder.get(), file, replaceExisting); !problem.empty())
            return problem;
    }
    // The new names last as long as the files.
    ::fsync(folder.get());
    return {};
}

}  // namespace varnel::convert
