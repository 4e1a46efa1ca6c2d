/*
 * Creates a unique folder on construction and deletes its whole tree on destruction.
 */
#include "temp_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace varnel::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-test-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace varnel::testing
