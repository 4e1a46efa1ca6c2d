// Temporary item folder trees for the conversion tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "items/progress_sink.hpp"
#include "temp_folder.hpp"

namespace varnel::convert::testing {

using varnel::testing::TempFolder;

/// A progress sink that shows nothing, for runs whose progress a test does not look at.
class QuietProgress : public ProgressSink {
public:
    double maximum() const override { return 100.0; }
    void setValue(float) override {}
};

/// Writes `bytes` to `file` exactly, creating its folder.
void writeBytes(const std::filesystem::path& file, const std::string& bytes);

/// File name -> bytes of one item folder.
using ItemFiles = std::map<std::string, std::string>;

/// The ten attribute files of an ordinary item whose values are tagged with `tag`.
ItemFiles typicalItem(const std::string& tag);

/// Creates `root`/`name` holding `files`.
void writeItem(const std::filesystem::path& root, const std::string& name, const ItemFiles& files);

/// The row of furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, buyid,
/// stack) that item folder `name` holding `files` must give: each file's bytes as Windows-1252.
std::vector<std::string> expectedRow(const std::string& name, const ItemFiles& files);

/// Creates `count` typical item folders below `root`, named by the numbers from `firstNumber` on
/// (all of one length, so that name order is number order); every `withoutStackEvery`-th one,
/// starting with the first, has no stack.txt (0: all have one). Returns their rows in name order.
std::vector<std::vector<std::string>> writeNumberedItems(const std::filesystem::path& root,
                                                         int firstNumber, int count,
                                                         int withoutStackEvery = 0);

}  // namespace varnel::convert::testing
