#include "tree_sync.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "items/item_read_ahead.hpp"
#include "items/job_start.hpp"
#include "items/table_check.hpp"
#include "items/task_ahead.hpp"
#include "row_updater.hpp"
#include "run/batch_planner.hpp"
#include "run/batch_writer.hpp"
#include "run/equal_names.hpp"
#include "run/listing_reads.hpp"

namespace varnel::convert {

bool SyncSummary::inStep() const noexcept {
    return !interrupted && failed == 0 && runError.empty() && rowsWithoutFolderKnown &&
           newItems.empty() && changedItems.empty() && duplicatedItems.empty() &&
           rowsWithoutFolder.empty();
}

namespace {

// The changed rows written in one transaction: far more than a batch holds when few items changed.
constexpr std::size_t kUpdateRows = 256;

// The folders in batches: each matched with the rows holding its name, compared, and for an
// update written. Every folder is read, in listing order, ahead of its batch: the reading of the
// next items goes on while a batch waits on the server.
class SyncBatches {
public:
    SyncBatches(const std::vector<ItemFolder>& items, const std::string& rootText,
                settings::MySqlConnection& connection, const TargetTable& table,
                TreeComparison& comparison, std::span<const std::size_t> firstEqual, bool writes,
                SyncSummary& summary)
        : items_(items),
          connection_(connection),
          comparison_(comparison),
          firstEqual_(firstEqual),
          settled_(items.size(), true),
          summary_(summary),
          reader_(rootText, itemReadThreads(), kItemReadWindow),
          listing_(reader_, items_, kItemReadWindow) {
        if (writes) {
            writer_.emplace(connection, table);
            updater_.emplace(connection, table);
        }
    }

    bool connectionLost() const { return connectionLost_; }

    /// Whether every batch so far was matched (and the connection is not lost).
    bool everyNameMatched() const { return everyNameMatched_ && !connectionLost_; }

    /// The ids of the rows that a folder's name matched so far.
    const std::unordered_set<std::string>& matchedIds() const { return matchedIds_; }

    /// Folders counted so far, each once: new (an update's, once written), changed (an
    /// update's, once written or waiting to be), unchanged, failed, duplicated, same name.
    std::int64_t dealtWith() const {
        const std::int64_t classified = summary_.unchanged + summary_.failed +
                                        static_cast<std::int64_t>(summary_.duplicatedItems.size() +
                                                                  summary_.sameNameFolders.size());
        if (!writer_) {
            return classified + static_cast<std::int64_t>(summary_.newItems.size() +
                                                          summary_.changedItems.size());
        }
        return classified + summary_.added + summary_.updated +
               static_cast<std::int64_t>(pending_.size());
    }

    /// Compares (and for an update writes) folders [from, from + count), matched by `given` when
    /// it is given, else by the run's own comparison now.
    void run(std::size_t from, std::size_t count, std::optional<TreeComparison::Batch> given) {
        if (connectionLost_) {
            countFailed(summary_, static_cast<std::int64_t>(count), summary_.firstError);
            return;
        }
        const TreeComparison::Batch matched =
            given ? std::move(*given) : comparison_.match(from, count);
        if (!matched.outcome.succeeded) {
            everyNameMatched_ = false;
            countFailed(summary_, static_cast<std::int64_t>(count), matched.outcome.errorMessage);
            connectionLost_ = matched.outcome.connectionLost;
            return;
        }
        std::vector<FurniRow> fresh;
        std::vector<std::size_t> written;  // the folders of `fresh`
        std::vector<Deferred> deferred;
        std::vector<RowUpdate> updates;
        for (std::size_t i = 0; i < count; ++i) {
            const ItemFolder& item = items_[from + i];
            const MatchedName& name = matched.names[i];
            for (const StoredRow& row : name.rows) matchedIds_.insert(row.id);
            switch (name.state) {
                case MatchedName::fresh: {
                    // As in the run, a folder that gives no row is no new item.
                    std::optional<FurniRow> row = rowOf(from + i);
                    // Until its insert stands, an equal later folder may be the one added.
                    if (writer_) settled_[from + i] = false;
                    if (!row) break;
                    summary_.newItems.push_back(item.buyid);
                    if (!writer_) break;
                    fresh.push_back(std::move(*row));
                    written.push_back(from + i);
                    break;
                }
                case MatchedName::present: {
                    std::optional<FurniRow> row = rowOf(from + i);
                    if (!row) break;
                    if (!row->unreadable.empty()) {
                        // What the file holds is unknown: the stored value stands.
                        countFailed(summary_, 1,
                                    row->unreadable + "; the row of \"" + item.buyid +
                                        "\" was left as it is");
                        break;
                    }
                    const StoredRow& stored = name.rows.front();
                    std::vector<FieldChange> fields = differingFields(stored, *row);
                    if (fields.empty()) {
                        ++summary_.unchanged;
                        break;
                    }
                    summary_.changedItems.push_back({item.buyid, stored.id, std::move(fields)});
                    if (updater_) updates.push_back({stored.id, std::move(*row)});
                    break;
                }
                case MatchedName::duplicated: {
                    DuplicatedItem& duplicated = summary_.duplicatedItems.emplace_back();
                    duplicated.buyid = item.buyid;
                    for (const StoredRow& row : name.rows) duplicated.ids.push_back(row.id);
                    break;
                }
                case MatchedName::sameAsEarlier:
                    if (settled_[firstEqual_[from + i]]) {
                        summary_.sameNameFolders.push_back(item.buyid);
                    } else {
                        // Its row is read now, in order, and counts only if the folder is added.
                        Deferred& later = deferred.emplace_back();
                        later.index = from + i;
                        later.row = rowOf(from + i, later.reading);
                    }
                    break;
            }
        }
        if (!writer_) return;
        settle(written, write(fresh, updates));
        addInsteadOfFailedEquals(std::move(deferred));
    }

private:
    // A folder whose name equals an earlier one's that this update adds: whether it is added too
    // is known once that insert is done. Its failures are in `reading` until then.
    struct Deferred {
        std::size_t index = 0;
        std::optional<FurniRow> row;
        SyncSummary reading;
    };

    // Marks the classes of names whose first folder (or the later one standing for it) was
    // inserted: where the write was whole each holds its row now, otherwise an equal later folder
    // looks again.
    void settle(const std::vector<std::size_t>& written, bool whole) {
        for (const std::size_t index : written) settled_[firstEqual_[index]] = whole;
    }

    // As the run does: a folder whose name equals an earlier one's whose insert failed is looked
    // up again once that write is done, and added when the table still holds no equal name. The
    // first such folder of a name stands for it; the next ones wait for its insert in turn.
    void addInsteadOfFailedEquals(std::vector<Deferred> deferred) {
        bool looked = false;
        while (!deferred.empty()) {
            std::vector<FurniRow> fresh;
            std::vector<std::size_t> written;
            std::vector<Deferred> waiting;
            for (Deferred& later : deferred) {
                const std::size_t first = firstEqual_[later.index];
                const std::string& buyid = items_[later.index].buyid;
                if (settled_[first]) {
                    summary_.sameNameFolders.push_back(buyid);
                    continue;
                }
                if (std::find_if(written.begin(), written.end(), [&](std::size_t index) {
                        return firstEqual_[index] == first;
                    }) != written.end()) {
                    waiting.push_back(std::move(later));
                    continue;
                }
                if (connectionLost_) {
                    countFailed(summary_, 1, summary_.firstError);
                    continue;
                }
                looked = true;
                const TreeComparison::Batch again = comparison_.match(later.index, 1);
                if (!again.outcome.succeeded) {
                    countFailed(summary_, 1, again.outcome.errorMessage);
                    connectionLost_ = again.outcome.connectionLost;
                    continue;
                }
                for (const StoredRow& row : again.names.front().rows) matchedIds_.insert(row.id);
                if (!again.names.front().rows.empty()) {
                    settled_[first] = true;
                    summary_.sameNameFolders.push_back(buyid);
                    continue;
                }
                countFailed(summary_, later.reading.failed, later.reading.firstError);
                summary_.itemsWithoutFiles.insert(summary_.itemsWithoutFiles.end(),
                                                  later.reading.itemsWithoutFiles.begin(),
                                                  later.reading.itemsWithoutFiles.end());
                if (summary_.runError.empty()) summary_.runError = later.reading.runError;
                // As in the run, a folder that gives no row is no new item.
                if (!later.row) continue;
                summary_.newItems.push_back(buyid);
                fresh.push_back(std::move(*later.row));
                written.push_back(later.index);
            }
            if (!fresh.empty()) {
                std::vector<RowUpdate> none;
                settle(written, write(fresh, none));
                looked = false;
            }
            deferred = std::move(waiting);
        }
        // The lookups opened a transaction: ending it lets the next one see other sessions'
        // commits.
        if (looked && !connectionLost_) connection_.endTransaction(true);
    }

    // The row of folder `index`, its buyid the folder's; nothing when it cannot be read (counted
    // failed in `counts`). The rows of the folders before it that were not needed are passed
    // over.
    std::optional<FurniRow> rowOf(std::size_t index) { return rowOf(index, summary_); }
    std::optional<FurniRow> rowOf(std::size_t index, SyncSummary& counts) {
        return listing_.rowOf(index, counts);
    }

    // Adds the batch's new items, and keeps its changed rows until enough wait for one
    // transaction: a change touches few rows of a batch, and each commit costs a round trip and
    // a flush of the server's log. True when every new item was added (or found added).
    bool write(std::vector<FurniRow>& fresh, std::vector<RowUpdate>& updates) {
        bool whole = true;
        if (!fresh.empty()) {
            std::size_t taken = 0;
            const WriteOutcome written = writer_->write(
                fresh.size(),
                [&]() -> std::optional<FurniRow> { return std::move(fresh[taken++]); });
            summary_.added += written.added;
            // Added by another session since the lookup: present, as this run wants.
            summary_.unchanged += written.skipped;
            countFailed(summary_, written.failed, written.firstError);
            connectionLost_ = written.connectionLost;
            whole = written.failed == 0;
        }
        bool wrote = !fresh.empty();
        pending_.insert(pending_.end(), std::make_move_iterator(updates.begin()),
                        std::make_move_iterator(updates.end()));
        if (pending_.size() >= kUpdateRows) {
            writeChangedRows();
            wrote = true;
        }
        if (!wrote) {
            // The match opened a transaction: ending it lets the next one see what other
            // sessions committed meanwhile.
            connection_.endTransaction(true);
        }
        return whole;
    }

public:
    /// Writes the changed rows still waiting; called once after the last batch, whether the
    /// comparison ended, was stopped or failed.
    void writeChangedRows() {
        if (pending_.empty()) return;
        if (connectionLost_) {
            countFailed(summary_, static_cast<std::int64_t>(pending_.size()), summary_.firstError);
        } else {
            const UpdateOutcome updated = updater_->update(pending_);
            summary_.updated += updated.updated;
            countFailed(summary_, updated.failed, updated.firstError);
            connectionLost_ = updated.connectionLost;
        }
        pending_.clear();
    }

private:
    const std::vector<ItemFolder>& items_;
    settings::MySqlConnection& connection_;
    TreeComparison& comparison_;
    std::span<const std::size_t> firstEqual_;  // per folder, the first folder of its name
    /// Per first folder of a name: the table holds the name, or no later folder may stand for it.
    std::vector<bool> settled_;
    std::unordered_set<std::string> matchedIds_;
    bool everyNameMatched_ = true;
    SyncSummary& summary_;
    std::optional<BatchWriter> writer_;
    std::optional<RowUpdater> updater_;
    std::vector<RowUpdate> pending_;  // changed rows not written yet
    ItemReadAhead reader_;
    ListingReads listing_;  // every folder read, in listing order
    bool connectionLost_ = false;
};

}  // namespace

SyncSummary runSync(const std::string& rootText, const std::string& settingsPath,
                    ProgressSink& progress, const SyncOptions& options) {
    StartedJob started = startJob(rootText, settingsPath, progress);
    const std::vector<ItemFolder>& items = started.items;
    const std::vector<std::string>& buyids = started.buyids;
    settings::MySqlConnection& connection = started.connection;
    const bool writes = options.update && !options.dryRun;
    checkTargetTable(connection, writes ? TableUse::update : TableUse::compare);
    const TargetTable table = describeTargetTable(connection);
    progress.stage("comparing the folder names");
    const EqualNames equalNames = findEqualNames(connection, table, buyids);
    if (!equalNames.outcome.succeeded)
        throw ComparisonError("the folder names could not be compared: " +
                              equalNames.outcome.errorMessage);
    // Read before anything is written: a row this update adds has its folder.
    const std::vector<RowWithoutFolder> tableRows = readTableRows(connection);
    // The next batch is matched on a second connection while this one is compared and written.
    // No batch's match depends on the writes before it: a name equal to an earlier folder's is
    // looked at again once the insert of that folder is done, and changed rows are written by id.
    std::optional<settings::MySqlConnection> matchConnection;
    try {
        matchConnection.emplace(settings::MySqlConnection::connectMySQL(settingsPath));
    } catch (const settings::DatabaseError&) {
        // One connection: each batch is matched when its turn comes.
    }
    std::optional<TreeComparison> aheadComparison;
    if (matchConnection)
        aheadComparison.emplace(*matchConnection, table, buyids, equalNames.firstEqual);
    TreeComparison::Batch aheadMatched;
    // After everything its tasks touch: ended first.
    TaskAhead ahead;
    TreeComparison comparison(connection, table, buyids, equalNames.firstEqual);

    SyncSummary summary;
    summary.total = static_cast<std::int64_t>(items.size());
    SyncBatches batches(items, rootText, connection, table, comparison, equalNames.firstEqual,
                        writes, summary);
    BatchPlanner planner(BatchPlanner::kLargest);
    const double progressStep = summary.total > 0 ? progress.maximum() / summary.total : 0.0;
    const auto stopRequested = [&options] {
        return options.stopRequested != nullptr && options.stopRequested->load();
    };
    std::size_t next = 0;
    bool matchingAhead = false;  // the batch at `next` is being matched, aheadSize folders
    std::size_t aheadSize = 0;
    while (next < items.size()) {
        if (stopRequested()) {
            summary.interrupted = true;
            break;
        }
        const auto started = std::chrono::steady_clock::now();
        const std::size_t count = matchingAhead ? aheadSize : planner.nextSize(items.size() - next);
        try {
            std::optional<TreeComparison::Batch> matched;
            if (matchingAhead) {
                matchingAhead = false;
                ahead.wait();
                matched = std::exchange(aheadMatched, TreeComparison::Batch{});
            } else if (aheadComparison && !batches.connectionLost()) {
                matched = aheadComparison->match(next, count);
            }
            if (matched && !matched->outcome.succeeded) {
                // The second connection failed, while the run's own may be well: it matches
                // this batch and every later one, and only what fails there is the run's.
                matched.reset();
                aheadComparison.reset();
                matchConnection.reset();
            }
            const std::size_t after = next + count;
            if (matched && matched->outcome.succeeded && after < items.size()) {
                aheadSize = planner.nextSize(items.size() - after);
                matchingAhead = true;
                ahead.start([&, after, size = aheadSize] {
                    aheadMatched = aheadComparison->match(after, size);
                });
            }
            batches.run(next, count, std::move(matched));
        } catch (const std::exception& error) {
            // Whatever of this batch was counted stands; the rest of it is not compared.
            countFailed(summary, static_cast<std::int64_t>(next + count) - batches.dealtWith(),
                        error.what());
            if (summary.runError.empty()) summary.runError = error.what();
        }
        planner.finished(count, count, std::chrono::steady_clock::now() - started);
        next += count;
        progress.setValue(static_cast<float>(progressStep * static_cast<double>(next)));
        progress.itemsDone(static_cast<std::int64_t>(next), summary.total);
        if (!summary.runError.empty() && next < items.size()) {
            countFailed(summary, static_cast<std::int64_t>(items.size() - next),
                        "not attempted: the comparison ended on an earlier error");
            next = items.size();
        }
    }
    try {
        batches.writeChangedRows();
    } catch (const std::exception& error) {
        if (summary.runError.empty()) summary.runError = error.what();
    }
    summary.reached = static_cast<std::int64_t>(next);
    if (!summary.interrupted && summary.runError.empty() && batches.everyNameMatched()) {
        // Every folder's name was matched: a row none of them met has no folder.
        for (const RowWithoutFolder& row : tableRows) {
            if (!batches.matchedIds().contains(row.id)) summary.rowsWithoutFolder.push_back(row);
        }
        summary.rowsWithoutFolderKnown = true;
    }
    return summary;
}

}  // namespace varnel::convert
