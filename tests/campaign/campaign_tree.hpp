// The item trees of the campaign, generated from its seed, with what the table must hold after
// runs over them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace varnel::campaign {

using Row = std::vector<std::string>;

/// What one buyid may end as: one of `rows` in the table, or absent and counted failed by the
/// run (`mayFail`); `mustFail` items are refused (by the server, or as folders without any item
/// file) and never in the table.
struct Expectation {
    std::vector<Row> rows;
    bool mayFail = false;
    bool mustFail = false;
};

/// A tree below `root` and what the table must hold after runs over it have ended cleanly.
/// Rows hold the converter's eleven columns in schema order from cust to stack, as UTF-8.
struct ItemTree {
    std::filesystem::path root;
    std::int64_t folders = 0;                    // sub-folders a run lists
    std::map<std::string, Expectation> byBuyid;  // no entry: the buyid must not be in the table
    std::string refusalMessage;  // what the server's message for mustFail items holds
};

/// Writes a tree of about `items` item folders below `root`: ordinary items, names equal under
/// a case- and accent-insensitive collation, names and files in Windows-1252, values too long
/// for their column under a strict SQL mode, and three large files.
ItemTree writeCampaignTree(const std::filesystem::path& root, int items, std::mt19937_64& random);

/// Writes a hostile tree of about `items` entries below `root`: random bytes in files, names
/// that are not UTF-8, empty and missing files, a file where a folder belongs and a folder where
/// a file belongs, unreadable files, a FIFO and devices as item files, links that loop.
ItemTree writeHostileTree(const std::filesystem::path& root, int items, std::mt19937_64& random);

}  // namespace varnel::campaign
