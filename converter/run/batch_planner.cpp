#include "batch_planner.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <system_error>

namespace varnel::convert {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kFirstSize = 8;
// Each batch costs a few round trips and a commit whatever its size, and the readers wait on
// them until the batches are large: they grow eightfold, 8, 8, 64, 512, 1,024.
constexpr std::size_t kGrowth = 8;
// A full batch quicker than this grows the size; one slower than the limit below halves it, so
// that a size grown too far comes back within a few batches.
constexpr auto kQuick = 40ms;
// A stop takes effect after the batch under way, so no batch should take much longer.
constexpr auto kTooSlow = 400ms;

// Names read from the server go into statement text: only plain identifiers are taken.
bool isPlainIdentifier(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// buyid's character set and collation, the engine's TRANSACTIONS and the connection's character
// set; with `probe`, also whether any row has a buyid (the probe reads the table itself, which an
// account may be refused where the description is not).
std::string descriptionStatement(bool probe) {
    return std::string(
               "SELECT c.CHARACTER_SET_NAME, c.COLLATION_NAME, e.TRANSACTIONS, "
               "@@character_set_connection") +
           (probe ? ", EXISTS(SELECT 1 FROM furniture_template WHERE buyid IS NOT NULL)" : "") +
           " FROM information_schema.COLUMNS c JOIN information_schema.TABLES t "
           "ON t.TABLE_SCHEMA = c.TABLE_SCHEMA AND t.TABLE_NAME = c.TABLE_NAME "
           "LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
           "WHERE c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME = 'furniture_template' "
           "AND c.COLUMN_NAME = 'buyid'";
}

}  // namespace

TargetTable describeTargetTable(settings::MySqlConnection& connection) {
    settings::QueryOutcome outcome = connection.queryRows(descriptionStatement(true), {});
    const bool probed = outcome.statement.succeeded;
    if (!probed) outcome = connection.queryRows(descriptionStatement(false), {});
    TargetTable table;
    // A new text: prepared, then run, two round trips that do next to no work on the server.
    const auto asked = std::chrono::steady_clock::now();
    const settings::QueryOutcome session =
        connection.queryRows("SELECT @@max_allowed_packet, @@SESSION.sql_mode", {});
    if (session.statement.succeeded)
        table.roundTrip = (std::chrono::steady_clock::now() - asked) / 2;
    if (session.statement.succeeded && session.rows.size() == 1) {
        const std::string& limit = session.rows[0][0];
        const std::string& mode = session.rows[0][1];
        table.strictMode = mode.find("STRICT_TRANS_TABLES") != std::string::npos ||
                           mode.find("STRICT_ALL_TABLES") != std::string::npos;
        std::size_t bytes = 0;
        const auto [end, error] = std::from_chars(limit.data(), limit.data() + limit.size(), bytes);
        if (error == std::errc() && end == limit.data() + limit.size() && bytes > 0)
            table.maxPacket = bytes;
    }
    if (!outcome.statement.succeeded || outcome.rows.size() != 1) return table;
    const std::vector<std::string>& row = outcome.rows.front();
    table.transactional = row[2] == "YES";
    table.heldNoBuyid = probed && row.size() > 4 && row[4] == "0";
    // A name converted into another character set could change, and then compare otherwise.
    if (row[0] == row[3] && isPlainIdentifier(row[0]) && isPlainIdentifier(row[1])) {
        table.buyidCharset = row[0];
        table.buyidCollation = row[1];
    }
    return table;
}

std::size_t largestRunBatch(const TargetTable& table) {
    // Names can only be batched when the server can say which of them are equal.
    if (table.buyidCollation.empty()) return 1;
    // A run's readers stay within a batch of the writer, and each batch commits: a 1 ms link
    // or a fresh table's first inserts leave them idle with smaller batches. A lookup of n names
    // takes up to n times 255 bytes and its statement text: older servers' 1 MiB packets keep
    // the smaller size.
    return table.maxPacket >= (std::size_t{4} << 20) ? BatchPlanner::kLargestRun
                                                     : BatchPlanner::kLargest;
}

BatchPlanner::BatchPlanner(std::size_t largest)
    : largest_(std::bit_floor(std::max<std::size_t>(largest, 1))),
      size_(std::min(kFirstSize, largest_)) {}

std::size_t BatchPlanner::nextSize(std::size_t remaining) const {
    // The items left go in one batch when they fit: each batch costs its round trips and a
    // commit, and the end of the list would otherwise come as 512, 256, 128, ... items.
    return std::min(size_, remaining);
}

void BatchPlanner::finished(std::size_t items, std::size_t planned,
                            std::chrono::steady_clock::duration elapsed) {
    if (elapsed > kTooSlow) {
        size_ = std::max<std::size_t>(size_ / 2, 1);
    } else if (elapsed < kQuick && items >= planned) {
        size_ = std::min(std::max(size_, planned) * kGrowth, largest_);
    }
}

void BatchPlanner::limitTo(std::size_t largest) {
    largest_ = std::min(largest_, std::bit_floor(std::max<std::size_t>(largest, 1)));
    size_ = std::min(size_, largest_);
}

}  // namespace varnel::convert
