// One furniture item folder: ten attribute files read into the row of furniture_template.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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

    /// How the file of a field was found.
    enum class FileState : unsigned char {
        read,        // its value is the file's content
        absent,      // no file of that name: its value is what a new item gets
        unreadable,  // there, but not a regular file or not readable: its value says nothing
    };

    std::array<std::string, kFieldCount> values;
    /// Per field (buyid, which no file fills, stays `read`).
    std::array<FileState, kFieldCount> files{};
    /// The first unreadable file: its path and why ("" when every file was read or absent).
    std::string unreadable;
    /// The folder held none of the ten item files (a folder such as .svn or lost+found).
    bool noItemFile = false;

    const std::string& operator[](Field field) const noexcept { return values[field]; }
};

/// The columns of furniture_template that FurniRow fills, in the same order.
inline constexpr std::array<std::string_view, FurniRow::kFieldCount> kFurniColumns = {
    "cust", "height", "inroom", "iss", "loc", "name", "hsit", "type", "var", "buyid", "stack"};

/// The ten item files, in the order readFurniItem reads them, each with the field it fills.
inline constexpr std::array<std::pair<FurniRow::Field, std::string_view>, 10> kItemFileNames = {{
    {FurniRow::cust, "cust.txt"},
    {FurniRow::height, "height.txt"},
    {FurniRow::inroom, "inroom.txt"},
    {FurniRow::iss, "is.txt"},
    {FurniRow::loc, "loc.txt"},
    {FurniRow::hsit, "sitheight.txt"},
    {FurniRow::type, "type.txt"},
    {FurniRow::var, "var.txt"},
    {FurniRow::name, "name.txt"},
    {FurniRow::stack, "stack.txt"},
}};

/// The file name of `field` ("" for buyid).
std::string_view itemFileNameOf(FurniRow::Field field) noexcept;

/// The largest attribute file an item may hold: the widest column (MEDIUMTEXT) takes no more.
inline constexpr std::size_t kLargestItemFile = (16u << 20) - 1;

/// An item folder that cannot give a row; what() names the file and why.
class ItemReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The row of the item folder `itemName` below `rootText` ("/"-separated; a trailing "/" on the
/// root changes nothing), with how each file was found. A missing, unreadable or empty required
/// file gives the empty text; a stack.txt that is absent or no regular file gives "0". Never blocks
/// on a FIFO or device. Throws ItemReadError for a file larger than kLargestItemFile, which no
/// column could hold, without reading it into memory.
FurniRow readFurniItem(const std::string& rootText, const std::string& itemName);

/// Whether the item folder `itemName` below `rootText` has anything under one of the ten item
/// file names, found without reading a file (a folder that cannot be searched counts as having).
bool holdsItemFile(const std::string& rootText, const std::string& itemName);

/// Why the folder of `buyid` is no item, for the run's and the comparison's reports.
std::string noItemFileMessage(const std::string& buyid);

}  // namespace varnel::convert
