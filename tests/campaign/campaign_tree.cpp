#include "campaign_tree.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "item_tree.hpp"
#include "settings/windows1252.hpp"

namespace varnel::campaign {
namespace {

namespace fs = std::filesystem;
using convert::testing::expectedRow;
using convert::testing::ItemFiles;
using convert::testing::writeBytes;
using convert::testing::writeItem;

constexpr const char* kItemFiles[] = {"cust.txt", "height.txt", "inroom.txt",    "is.txt",
                                      "loc.txt",  "name.txt",   "sitheight.txt", "type.txt",
                                      "var.txt",  "stack.txt"};
// Column of each file in a Row; buyid sits at 9.
int columnOf(const std::string& file) {
    static const std::map<std::string, int> kColumns = {
        {"cust.txt", 0}, {"height.txt", 1}, {"inroom.txt", 2},    {"is.txt", 3},
        {"loc.txt", 4},  {"name.txt", 5},   {"sitheight.txt", 6}, {"type.txt", 7},
        {"var.txt", 8},  {"stack.txt", 10}};
    return kColumns.at(file);
}

// Checked here, independently of the converter's own check.
bool validUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int more = 0;
        if (lead < 0x80)
            more = 0;
        else if (lead >= 0xC2 && lead <= 0xDF)
            more = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            more = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            more = 3;
        else
            return false;
        for (int k = 1; k <= more; ++k) {
            if (i + k >= text.size()) return false;
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

std::string buyidOf(const std::string& folderName) {
    return validUtf8(folderName) ? folderName : settings::decodeWindows1252(folderName);
}

std::string number(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06d", value);
    return text;
}

ItemFiles ordinaryFiles(const std::string& tag, std::mt19937_64& random) {
    static const char* const kKinds[] = {"chair", "table", "sofa", "lamp", "plant", "bed"};
    const std::string kind = kKinds[random() % 6];
    ItemFiles files = {{"cust.txt", std::to_string(random() % 9) + ",0,0"},
                       {"height.txt", std::to_string(random() % 3) + ".5"},
                       {"inroom.txt", "1"},
                       {"is.txt", random() % 4 == 0 ? "0" : "1"},
                       {"loc.txt", std::to_string(random() % 2)},
                       {"name.txt", "Item " + tag + " " + kind + "\r\n"},
                       {"sitheight.txt", kind == "chair" ? "1.0" : "0.0"},
                       {"type.txt", kind + "_" + std::to_string(random() % 13)},
                       {"var.txt", "0,1," + std::to_string(random() % 17) + "\r\n"},
                       {"stack.txt", random() % 2 == 0 ? "1" : "0"}};
    if (random() % 5 == 0) files.erase("stack.txt");
    return files;
}

void addItem(ItemTree& tree, const std::string& folderName, const ItemFiles& files,
             Expectation expectation = {}) {
    writeItem(tree.root, folderName, files);
    ++tree.folders;
    expectation.rows.push_back(expectedRow(buyidOf(folderName), files));
    tree.byBuyid[buyidOf(folderName)] = std::move(expectation);
}

std::string randomBytes(std::mt19937_64& random, std::size_t length) {
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

}  // namespace

ItemTree writeCampaignTree(const fs::path& root, int items, std::mt19937_64& random) {
    ItemTree tree;
    tree.root = root;
    tree.refusalMessage = "Data too long for column 'cust'";
    fs::create_directories(root);
    for (int i = 0; i < items; ++i) {
        const std::string tag = number(i);
        const int kind = static_cast<int>(random() % 100);
        ItemFiles files = ordinaryFiles(tag, random);
        if (i == items / 4 || i == items / 2 || i == 3 * items / 4) {
            // Large but within the column: a run must carry it whole.
            files["var.txt"] = std::string(1 << 20, 'v') + randomBytes(random, 64 * 1024);
            addItem(tree, "large-" + tag, files);
        } else if (kind < 2) {
            // Longer than TEXT's 65,535 bytes: a strict SQL mode refuses the insert.
            files["cust.txt"] = std::string(70000, 'c');
            Expectation refused;
            refused.mustFail = true;
            writeItem(root, "refused-" + tag, files);
            ++tree.folders;
            tree.byBuyid["refused-" + tag] = refused;
        } else if (kind < 8) {
            // Equal under the collation: only the first in listing order (bytes) is added.
            std::vector<std::string> names = {"Same-" + tag, "same-" + tag};
            if (kind % 2 == 0) names.push_back("SAME-" + tag);
            std::sort(names.begin(), names.end());
            addItem(tree, names[0], files);
            for (std::size_t k = 1; k < names.size(); ++k) {
                writeItem(root, names[k], ordinaryFiles(tag + "-" + std::to_string(k), random));
                ++tree.folders;
            }
        } else if (kind < 14) {
            // "Café" in Windows-1252 bytes, in UTF-8 and as "CAFÉ" in Windows-1252: one item.
            std::vector<std::string> names = {"Caf\xE9-" + tag, "Caf\xC3\xA9-" + tag,
                                              "CAF\xC9-" + tag};
            names.resize(1 + kind % 3);
            std::sort(names.begin(), names.end());
            files["name.txt"] = "Caf\xE9 \x93" + tag + "\x94 \x80 1\r\n";
            addItem(tree, names[0], files);
            for (std::size_t k = 1; k < names.size(); ++k) {
                writeItem(root, names[k], ordinaryFiles(tag + "-" + std::to_string(k), random));
                ++tree.folders;
            }
        } else if (kind < 20) {
            files["name.txt"] = "Bo\xEEte \x84" + tag + "\x93 \x9C\xDF\r\n";
            files["type.txt"] = "\xA9\xAE\x99";
            addItem(tree, "w1252-" + tag, files);
        } else {
            addItem(tree, "item-" + tag, files);
        }
    }
    return tree;
}

ItemTree writeHostileTree(const fs::path& root, int items, std::mt19937_64& random) {
    ItemTree tree;
    tree.root = root;
    fs::create_directories(root);
    // A tree needs one ordinary folder for the run to start at all.
    addItem(tree, "plain", ordinaryFiles("plain", random));
    for (int i = 0; i < items; ++i) {
        const std::string tag = number(i);
        const int kind = static_cast<int>(random() % 11);
        ItemFiles files = ordinaryFiles(tag, random);
        const std::string name = "hostile-" + std::to_string(kind) + "-" + tag;
        // The row as if file `file` gave an empty value.
        auto withEmpty = [&](const std::string& folder, const std::string& file) {
            Row row = expectedRow(buyidOf(folder), files);
            row[columnOf(file)] = "";
            return row;
        };
        switch (kind) {
            case 0: {  // random bytes in every file
                for (const char* file : kItemFiles)
                    files[file] = randomBytes(random, random() % 300);
                addItem(tree, name, files);
                break;
            }
            case 1: {  // a name that is not UTF-8 (bytes no Windows-1252 text gives either)
                addItem(tree, "bad\xFF\xFE\x81\x8D-" + tag, files);
                break;
            }
            case 2: {  // empty files
                for (auto& [file, bytes] : files) bytes.clear();
                addItem(tree, name, files);
                break;
            }
            case 3: {  // missing files, or a folder without any
                if (random() % 2 == 0) {
                    files = {{"name.txt", "only a name"}};
                    addItem(tree, name, files);
                } else {
                    fs::create_directories(root / name);  // no item: never in the table
                    ++tree.folders;
                    tree.byBuyid[name] = {{}, false, true};
                }
                break;
            }
            case 4: {  // a file where an item folder belongs: no item, so no row
                writeBytes(root / name, randomBytes(random, 100));
                break;
            }
            case 5: {  // a folder where an item file belongs
                const std::string file = kItemFiles[random() % 10];
                files.erase(file);
                writeItem(root, name, files);
                fs::create_directories(root / name / file);
                ++tree.folders;
                tree.byBuyid[name] = {{withEmpty(name, file)}, true, false};
                if (file == "stack.txt")
                    tree.byBuyid[name].rows.push_back(expectedRow(name, files));
                break;
            }
            case 6: {  // an unreadable file (mode 000; a run as root still reads it)
                // One of the files the item has (it may lack stack.txt).
                const std::string file =
                    std::next(files.begin(), static_cast<std::ptrdiff_t>(random() % files.size()))
                        ->first;
                writeItem(root, name, files);
                fs::permissions(root / name / file, fs::perms::none);
                ++tree.folders;
                tree.byBuyid[name] = {
                    {expectedRow(name, files), withEmpty(name, file)}, true, false};
                break;
            }
            case 7: {  // a FIFO as an item file: nobody ever writes to it
                const std::string file = kItemFiles[random() % 9];
                files.erase(file);
                writeItem(root, name, files);
                if (::mkfifo((root / name / file).c_str(), 0600) != 0)
                    throw std::runtime_error("mkfifo failed");
                ++tree.folders;
                tree.byBuyid[name] = {{withEmpty(name, file)}, true, false};
                break;
            }
            case 8: {  // a device as an item file: endless zeros, or nothing
                const std::string file = kItemFiles[random() % 9];
                const bool zeros = random() % 2 == 0;
                files.erase(file);
                writeItem(root, name, files);
                fs::create_symlink(zeros ? "/dev/zero" : "/dev/null", root / name / file);
                ++tree.folders;
                tree.byBuyid[name] = {{withEmpty(name, file)}, true, false};
                break;
            }
            case 9: {  // an item file that is a link to itself
                const std::string file = kItemFiles[random() % 9];
                files.erase(file);
                writeItem(root, name, files);
                fs::create_symlink(file, root / name / file);
                ++tree.folders;
                tree.byBuyid[name] = {{withEmpty(name, file)}, true, false};
                break;
            }
            default: {  // an item folder that is a link to itself: no folder, so no item
                fs::create_symlink(name, root / name);
                break;
            }
        }
    }
    return tree;
}

}  // namespace varnel::campaign
