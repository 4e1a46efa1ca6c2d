/*
 * Builds item folders on disk for tests: typicalItem gives a set of file names and contents as
 * plain data, and writeItem puts such a set below a root through writeBytes.
 */
#include "item_tree.hpp"

#include <fstream>
#include <stdexcept>

namespace varnel::convert::testing {

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here turns a failed open or write into an exception; the stream's destructor would
    // swallow it.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

ItemFiles typicalItem(const std::string& tag) {
    return {{"cust.txt", "0,0,0"},     {"height.txt", "1.0"},
            {"inroom.txt", "1"},       {"is.txt", "1"},
            {"loc.txt", "0"},          {"name.txt", "Chair " + tag + "\r\n"},
            {"sitheight.txt", "0.5"},  {"type.txt", "chair_" + tag},
            {"var.txt", "var " + tag}, {"stack.txt", "1"}};
}

void writeItem(const std::filesystem::path& root, const std::string& name, const ItemFiles& files) {
    // Made even when `files` is empty, so that an item without files still has its folder.
    std::filesystem::create_directories(root / name);
    for (const auto& [fileName, bytes] : files) writeBytes(root / name / fileName, bytes);
}

}  // namespace varnel::convert::testing
