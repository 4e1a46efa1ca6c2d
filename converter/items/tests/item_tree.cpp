/*
 * Builds item folders on disk for tests and works out the row that reading them should give.
 * writeNumberedItems() starts each item from typicalItem(), writes it with writeItem() and passes
 * the same map to expectedRow(), so the files and the expected row come from one source.
 */
#include "item_tree.hpp"

#include <fstream>
#include <stdexcept>

#include "settings/windows1252.hpp"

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
    std::filesystem::create_directories(root / name);
    for (const auto& [fileName, bytes] : files) writeBytes(root / name / fileName, bytes);
}

std::vector<std::string> expectedRow(const std::string& name, const ItemFiles& files) {
    // In the order of the row's values; the empty entry marks the place of the folder's name.
    static constexpr std::string_view kFileOfField[] = {
        "cust.txt",      "height.txt", "inroom.txt", "is.txt", "loc.txt",  "name.txt",
        "sitheight.txt", "type.txt",   "var.txt",    "",       "stack.txt"};
    std::vector<std::string> row;
    for (const std::string_view fileName : kFileOfField) {
        const auto file = files.find(std::string(fileName));
        if (fileName.empty()) {
            row.push_back(name);
        } else if (file != files.end()) {
            row.push_back(settings::decodeWindows1252(file->second));
        } else {
            // Only a missing stack.txt gives "0"; an empty one gives empty text in the branch
            // above.
            row.push_back(fileName == "stack.txt" ? "0" : "");
        }
    }
    return row;
}

std::vector<std::vector<std::string>> writeNumberedItems(const std::filesystem::path& root,
                                                         int firstNumber, int count,
                                                         int withoutStackEvery) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < count; ++i) {
        const std::string name = std::to_string(firstNumber + i);
        ItemFiles files = typicalItem(name);
        // With 3, the items at i = 0, 3 and 6 lack the file. With 0 none does, and the first test
        // keeps the modulo from dividing by zero.
        if (withoutStackEvery > 0 && i % withoutStackEvery == 0) files.erase("stack.txt");
        writeItem(root, name, files);
        rows.push_back(expectedRow(name, files));
    }
    return rows;
}

}  // namespace varnel::convert::testing
