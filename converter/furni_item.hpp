// One furniture item folder: ten attribute files read into the row of furniture_template.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnel::convert {

/// The eleven text fields of one furniture_template row, in the insert's column order.
struct FurniRow {
    enum Field : std::size_t {
        cust,
        height,
        inroom,
        iss,
        loc,
        name,
        hsit,
        type,
        var,
        buyid,
        stack
    };
    static constexpr std::size_t kFieldCount = 11;

    std::array<std::string, kFieldCount> values;
    /// The folder held none of the ten item files (a folder such as .svn or lost+found).
    bool noItemFile = false;

    const std::string& operator[](Field field) const noexcept { return values[field]; }
};

/// The columns of furniture_template that FurniRow fills, in the same order.
inline constexpr std::array<std::string_view, FurniRow::kFieldCount> kFurniColumns = {
    "cust", "height", "inroom", "iss", "loc", "name", "hsit", "type", "var", "buyid", "stack"};

/// The largest attribute file an item may hold: the widest column (MEDIUMTEXT) takes no more.
inline constexpr std::size_t kLargestItemFile = (16u << 20) - 1;

/// An item folder that cannot give a row; what() names the file and why.
class ItemReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The row of the item folder `itemName` below `rootText` ("/"-separated; a trailing "/" on the
/// root changes nothing). A missing, unreadable or empty required file gives the empty text; an
/// absent stack.txt gives "0". Throws ItemReadError for a file larger than kLargestItemFile,
/// which no column could hold, without reading it into memory.
FurniRow readFurniItem(const std::string& rootText, const std::string& itemName);

}  // namespace varnel::convert
