// How the run cuts the item list into batches, and how far the target table allows batching.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// What the run needs to know of furniture_template before it batches anything.
struct TargetTable {
    /// The engine rolls back: a batch's inserts can be one transaction and many rows a statement.
    bool transactional = false;
    /// Character set and collation of buyid, the names batched lookups compare in; empty when
    /// buyid is no text column in the connection's character set (the names' own), or the table
    /// could not be described.
    std::string buyidCharset, buyidCollation;
    /// The server's max_allowed_packet: no statement may be larger. When it cannot be read, the
    /// smallest default that servers have had.
    std::size_t maxPacket = kDefaultMaxPacket;
    static constexpr std::size_t kDefaultMaxPacket = 1 << 20;
    /// The session's SQL mode is strict (STRICT_TRANS_TABLES or STRICT_ALL_TABLES): a value that
    /// a column cannot take unchanged is refused, by a multi-row insert as by a single one.
    bool strictMode = false;
    /// One call to the server and back, as the description's calls took it (zero when they
    /// failed).
    std::chrono::steady_clock::duration roundTrip{};
    /// No row had a buyid when the table was described, as before its first conversion: every
    /// item was new then.
    bool heldNoBuyid = false;
};

/// Reads the engine and buyid's collation of furniture_template in the connection's database,
/// the server's packet limit, whether the session's SQL mode is strict and whether the table
/// holds any buyid.
/// A table that cannot be described gets the defaults (one item at a time, no transaction).
TargetTable describeTargetTable(settings::MySqlConnection& connection);

/// The conversion run's largest batch for `table`: 1 where names cannot be batched,
/// BatchPlanner::kLargestRun where the server takes a lookup of that many names of 255 bytes
/// (max_allowed_packet 4 MiB or more), else BatchPlanner::kLargest.
std::size_t largestRunBatch(const TargetTable& table);

/// Chooses the size of each batch: starts small and grows eightfold while batches stay quick,
/// halves when one takes longer than about 0.4 s. Sizes are powers of two, so that
/// each statement text is prepared for a few sizes only, but for the last batch, which takes all
/// the items left.
class BatchPlanner {
public:
    /// `largest` 1 means item by item.
    explicit BatchPlanner(std::size_t largest);

    /// The size of the next batch when `remaining` items are left (at least 1 when any are, and
    /// all of them when they are no more than the planner's size).
    std::size_t nextSize(std::size_t remaining) const;

    /// Learns from a batch planned at `planned` items that dealt with `items` and took
    /// `elapsed`. Each full batch that was quick makes the size eight times as large, even when
    /// the batch after it was planned before it ended, as a batch looked up ahead is.
    void finished(std::size_t items, std::size_t planned,
                  std::chrono::steady_clock::duration elapsed);

    /// From now on no batch is larger than `largest` (1 means item by item).
    void limitTo(std::size_t largest);

    /// The largest batch size where the table allows batching.
    static constexpr std::size_t kLargest = 1024;
    /// The conversion run's largest batch on a server whose packets take 4 MiB or more: see
    /// largestRunBatch().
    static constexpr std::size_t kLargestRun = 4096;

private:
    std::size_t largest_;
    std::size_t size_;
};

}  // namespace varnel::convert
