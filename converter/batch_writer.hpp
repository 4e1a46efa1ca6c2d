// The insert of a batch of new items into furniture_template.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "furni_item.hpp"
#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// What became of the rows given to one write().
struct WriteOutcome {
    std::int64_t added = 0;   // committed
    std::int64_t failed = 0;  // refused, or lost with their transaction
    std::string firstError;   // the driver's message of the first failure
    bool connectionLost = false;
};

/// Adds `count` failures to `counts` (a WriteOutcome or a RunSummary), keeping the first message.
template <typename Counts>
void countFailed(Counts& counts, std::int64_t count, const std::string& message) {
    if (count <= 0) return;
    if (counts.failed == 0) counts.firstError = message;
    counts.failed += count;
}

/// Inserts rows exactly as one single-row insert per row would. On a transactional table the
/// rows go many to a statement, in one transaction per batch; a statement the server refuses or
/// warns about is rolled back and its transaction's rows go one by one, so that only the refused
/// rows fail and no value is stored changed. A transaction refused by a deadlock or a
/// certification conflict runs once more from its first row, then its rows count as failed.
/// Elsewhere each row is one statement committed on its own.
class BatchWriter {
public:
    /// Turns autocommit off for a transactional table; falls back to single rows if it cannot.
    BatchWriter(settings::MySqlConnection& connection, bool transactional);

    /// Inserts `count` rows, taken in order from `nextRow`.
    WriteOutcome write(std::size_t count, const std::function<FurniRow()>& nextRow);

private:
    class Feed;
    struct Attempt;
    Attempt runTransaction(std::vector<FurniRow>& rows, Feed& feed);
    void insertOneByOne(std::size_t count, const std::function<FurniRow()>& nextRow,
                        WriteOutcome& outcome);

    settings::MySqlConnection& connection_;
    bool transactional_;
};

}  // namespace varnel::convert
