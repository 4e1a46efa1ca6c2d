#include "conversion_run.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "batch_lookup.hpp"
#include "batch_planner.hpp"
#include "batch_writer.hpp"
#include "equal_names.hpp"
#include "items/item_read_ahead.hpp"
#include "items/job_start.hpp"
#include "items/table_check.hpp"
#include "items/task_ahead.hpp"
#include "listing_reads.hpp"
#include "lookup_ahead.hpp"
#include "lookup_connection.hpp"
#include "row_taking.hpp"
#include "settings/mod_mysql.hpp"
#include "settings/text_paths.hpp"

namespace varnel::convert {
namespace {

// Rows the readers may hold ahead of the writer when they go through the listing in order: enough
// to read on through a fresh table's first inserts, which are slow, and few enough that the
// writer is not left far behind once the reading ends (16,384 made the run slower over a 1 ms
// link).
constexpr std::size_t kListingReadWindow = 8192;

}  // namespace

std::string RunSummary::text() const {
    std::string text = "Conversion finished, " + std::to_string(added) + " of the in total " +
                       std::to_string(total) +
                       " folders have been added to the MySQL table 'furniture_template'";
    if (skipped > 0) {
        text += ", " + std::to_string(skipped) + " of them already existed and have been skipped.";
    }
    if (failed > 0) {
        text += "\r\n" + std::to_string(failed) +
                " of them could not be added. The first error was: " + firstError;
    }
    if (uncertain > 0) {
        text += "\r\nThe connection was lost while " + std::to_string(uncertain) +
                " of them were being committed: the table may hold them after all, and a later "
                "run skips those it holds.";
    }
    return text;
}

std::int64_t RunSummary::dealtWith() const noexcept {
    return added + skipped + failed + static_cast<std::int64_t>(newItems.size());
}

RunSummary runConversion(const std::string& rootText, const std::string& settingsPath,
                         ProgressSink& progress, const RunOptions& options) {
    const RunClock::time_point begun = RunClock::now();
    // A real run's lookups go on a connection of their own, so that the next batch is looked up
    // while this one is inserted and committed; without one, each lookup waits for the commit.
    // Both connections open, and the table is checked and described, while the folders are
    // listed.
    std::optional<settings::MySqlConnection> lookupConnection;
    TargetTable table;
    StartedJob started = [&] {
        TaskAhead opening;
        return startJob(rootText, settingsPath, progress, [&](settings::MySqlConnection& own) {
            if (!options.dryRun)
                opening.start([&] { lookupConnection = connectForLookups(settingsPath); });
            if (options.requireTargetTable)
                checkTargetTable(own, options.dryRun ? TableUse::lookUp : TableUse::convert);
            table = describeTargetTable(own);
            opening.wait();
        });
    }();
    const std::vector<ItemFolder>& items = started.items;
    const std::vector<std::string>& buyids = started.buyids;
    settings::MySqlConnection& connection = started.connection;
    const std::size_t largestBatch = largestRunBatch(table);
    // Before a table's first conversion every folder is new: the readers then go through the
    // listing in order from the start, rather than wait on each batch's lookup, and pass over
    // the rare folder that another session added meanwhile. Otherwise they may run a whole batch
    // ahead of the writer.
    const bool inListingOrder = !options.dryRun && table.heldNoBuyid;
    ItemReadAhead reader(
        rootText, options.dryRun ? 0 : itemReadThreads(),
        inListingOrder ? kListingReadWindow : std::max(kItemReadWindow, largestBatch));
    std::optional<ListingReads> listingReads;
    if (inListingOrder) listingReads.emplace(reader, items, kListingReadWindow);
    // A lookup that missed one of the run's own commits would add an equal name a second time.
    // Checked while the readers start.
    if (lookupConnection &&
        (table.buyidCollation.empty() ||
         makeCommitsSeen(connection, *lookupConnection) == CommitsSeen::notAssured))
        lookupConnection.reset();
    // A dry run inserts nothing its later lookups could see: a name equal to an earlier one that
    // it counts new is known from the start instead.
    std::vector<std::size_t> firstEqual;
    if (options.dryRun) {
        EqualNames equal = findEqualNames(connection, table, buyids);
        if (!equal.outcome.succeeded)
            throw std::runtime_error("the folder names could not be compared: " +
                                     equal.outcome.errorMessage);
        firstEqual = std::move(equal.firstEqual);
    }

    BatchPlanner planner(largestBatch);
    BatchLookup lookup(connection, table);
    std::optional<BatchLookup> aheadLookup;
    if (lookupConnection) aheadLookup.emplace(*lookupConnection, table);
    std::optional<BatchWriter> writer;
    if (!options.dryRun) writer.emplace(connection, table);
    std::size_t readFrom = 0;  // see requestReads
    // After everything its thread touches (the reader, readFrom): ended first.
    LookupAhead lookups(aheadLookup ? *aheadLookup : lookup);
    // A lookup on the lookup connection failed, while the run's own connection may be well: the
    // run goes on as without one, and only what fails on its own connection is the run's
    // failure. Nothing may be under way.
    settings::ServerCalls endedConnectionCalls;  // of a lookup connection given up
    const auto lookUpOnOwnConnection = [&] {
        lookups.lookUpWith(lookup);
        aheadLookup.reset();
        endedConnectionCalls += lookupConnection->serverCalls();
        lookupConnection.reset();
    };

    RunSummary summary;
    RunTimings& timings = summary.timings;
    summary.total = static_cast<std::int64_t>(items.size());
    const double progressStep = summary.total > 0 ? progress.maximum() / summary.total : 0.0;
    bool connectionLost = false;
    const auto stopRequested = [&options] {
        return options.stopRequested != nullptr && options.stopRequested->load();
    };
    // The reads of a looked-up batch starting at `next` are requested as soon as its answer is
    // in, on the lookup thread, up to its first name whose presence waits on an in-flight insert;
    // `readFrom` says where they stopped.
    const auto requestReads = [&](std::size_t next) -> LookupAhead::Found {
        readFrom = 0;
        if (options.dryRun || listingReads) return {};
        return [&reader, &items, &readFrom, next](const LookupResult& found) {
            std::size_t i = 0;
            for (; i < found.covered && !found.twinInFlight[i]; ++i) {
                if (!found.present[i]) reader.request(items[next + i].onDisk);
            }
            readFrom = i;
        };
    };
    // The lookup under way, started while the batch before it is written.
    std::optional<std::size_t> aheadAt;
    std::span<const std::string> aheadBatch;
    // The new items of the batch written last are all in the table now (added, or refused as
    // present): its in-flight twins in the next batch are present.
    bool lastWriteWhole = true;

    // One batch: its lookup's answer, then its new items read (present ones never) and inserted.
    // Gives the number of its items dealt with, from the first on.
    const auto convertBatch = [&](std::size_t next, std::span<const std::string> batch,
                                  std::optional<LookupResult> found) {
        if (connectionLost) {
            // Every statement would fail the same way; the items are not added.
            countFailed(summary, static_cast<std::int64_t>(batch.size()), summary.firstError);
            return batch.size();
        }
        if (!found && lookupConnection) {
            found = lookups.lookUpNow(batch, requestReads(next));
            if (!found->outcome.succeeded) {
                found.reset();
                lookUpOnOwnConnection();
            }
        }
        if (!found) found = lookups.lookUpNow(batch, requestReads(next));
        if (!found->outcome.succeeded) {
            countFailed(summary, static_cast<std::int64_t>(batch.size()),
                        found->outcome.errorMessage);
            connectionLost = found->outcome.connectionLost;
            return batch.size();
        }
        std::size_t covered = found->covered;
        if (!lastWriteWhole) {
            // A twin of an item that failed may be new after all: it is looked up again.
            covered = static_cast<std::size_t>(
                std::find(found->twinInFlight.begin(), found->twinInFlight.end(), true) -
                found->twinInFlight.begin());
        }
        std::vector<const ItemFolder*> fresh;
        std::vector<std::string> inFlight;
        for (std::size_t i = 0; i < covered; ++i) {
            const ItemFolder& item = items[next + i];
            if (found->present[i]) {
                ++summary.skipped;
            } else if (options.dryRun && firstEqual[next + i] != next + i) {
                // The run adds the earlier folder, then finds this one present.
                ++summary.skipped;
                ++summary.sameAsEarlier;
            } else if (options.dryRun) {
                if (holdsItemFile(rootText, item.onDisk)) {
                    summary.newItems.push_back(item.buyid);
                } else {  // the real run fails it, on reading it
                    summary.itemsWithoutFiles.push_back(item.buyid);
                    countFailed(summary, 1, noItemFileMessage(item.buyid));
                }
            } else {
                if (!listingReads && i >= readFrom) reader.request(item.onDisk);
                fresh.push_back(&item);
                inFlight.push_back(item.buyid);
            }
        }
        // The next batch is looked up while this one is written: it compares its names with this
        // batch's new ones too, whose rows its connection cannot see before the commit.
        const std::size_t after = next + covered;
        if (lookupConnection && !lookups.singleNamesOnly() && covered > 0 && after < items.size()) {
            aheadBatch = std::span(buyids.data() + after, planner.nextSize(buyids.size() - after));
            aheadAt = after;
            lookups.start(aheadBatch, std::move(inFlight), requestReads(after));
        }
        if (!fresh.empty()) {
            // Rows come back in request order; each takes its buyid from the listing. An item
            // that cannot be read fails alone; anything else that goes wrong in the reading ends
            // the run after this batch, whose rows are still written.
            const std::int64_t failedBefore = summary.failed;
            std::size_t taken = 0;
            std::size_t firstUnread = fresh.size();  // the first item that could not be read
            const WriteOutcome written = writer->write(fresh.size(), [&] {
                const ItemFolder& item = *fresh[taken];
                std::optional<FurniRow> row =
                    listingReads ? listingReads->rowOf(
                                       static_cast<std::size_t>(&item - items.data()), summary)
                                 : takeRowOf(reader, item, summary);
                if (!row && firstUnread == fresh.size()) firstUnread = taken;
                ++taken;
                return row;
            });
            summary.added += written.added;
            summary.skipped += written.skipped;
            // A refused insert is known only after later items were read: the first error is
            // that of the first item in the list.
            if (failedBefore == 0 && written.failed > 0 && written.firstErrorItem < firstUnread)
                summary.firstError = written.firstError;
            countFailed(summary, written.failed, written.firstError);
            summary.uncertain += written.uncertain;
            connectionLost = written.connectionLost;
            lastWriteWhole = summary.failed == failedBefore && !connectionLost;
        } else if (writer && !lookupConnection) {
            // Without autocommit the lookup opened a transaction: ending it lets the next lookup
            // see what other sessions committed meanwhile, as a lone lookup would.
            connection.endTransaction(true);
            lastWriteWhole = true;
        } else {
            lastWriteWhole = true;
        }
        return covered;
    };

    timings.starting = RunClock::now() - begun;
    // A lookup sees every batch before it: committed, or in flight and compared with by name.
    for (std::size_t next = 0; next < items.size();) {
        if (stopRequested()) {
            summary.interrupted = true;
            break;
        }
        const auto started = std::chrono::steady_clock::now();
        std::span<const std::string> batch(buyids.data() + next,
                                           planner.nextSize(buyids.size() - next));
        std::size_t dealt = batch.size();
        try {
            std::optional<LookupResult> found;
            if (aheadAt) {
                // Started at this batch by the one before (which set `next` to its end).
                aheadAt.reset();
                batch = aheadBatch;
                dealt = batch.size();
                found = lookups.wait();
                if (!found->outcome.succeeded) {
                    // Looked up again on the run's own connection, which sees the batch before
                    // as committed (or as failed).
                    found.reset();
                    lookUpOnOwnConnection();
                }
            }
            dealt = convertBatch(next, batch, std::move(found));
        } catch (const std::exception& error) {
            // Whatever of this batch was counted stands; the rest of it is not added.
            dealt = batch.size();
            countFailed(summary, static_cast<std::int64_t>(next + dealt) - summary.dealtWith(),
                        error.what());
            if (summary.runError.empty()) summary.runError = error.what();
        }
        if (lookups.singleNamesOnly()) planner.limitTo(1);
        if (dealt == 0) continue;  // looked up again, now that the batch before is written
        planner.finished(dealt, batch.size(), std::chrono::steady_clock::now() - started);
        ++timings.batches;
        for (std::size_t i = next + 1; i <= next + dealt; ++i) {
            const auto index = static_cast<std::int64_t>(i);
            progress.setValue(static_cast<float>(progressStep * static_cast<double>(index)));
            progress.itemsDone(index, summary.total);
        }
        next += dealt;
        if (!summary.runError.empty() && next < items.size()) {
            // The run cannot go on: the items it did not reach are not added.
            countFailed(summary, static_cast<std::int64_t>(items.size() - next),
                        "not attempted: the run ended on an earlier error");
            break;
        }
    }
    if (aheadAt) {
        // The run stopped before the batch looked up ahead: its answer is not wanted, and what
        // its lookup threw is no part of the run.
        try {
            lookups.wait();
        } catch (...) {
        }
    }
    const ItemReadAhead::Times read = reader.times();
    timings.reading = read.reading;
    timings.waitingForRows = read.waiting;
    timings.itemsRead = read.items;
    timings.lookingUp = lookups.times().lookingUp;
    timings.waitingForLookups = lookups.times().waiting;
    timings.lookups = lookups.times().lookups;
    if (writer) {
        timings.inserting = writer->times().inserting;
        timings.committing = writer->times().committing;
        timings.insertStatements = writer->times().insertStatements;
        timings.commits = writer->times().commits;
    }
    timings.serverCalls = connection.serverCalls();
    timings.serverCalls += endedConnectionCalls;
    if (lookupConnection) timings.serverCalls += lookupConnection->serverCalls();
    timings.wall = RunClock::now() - begun;
    return summary;
}

}  // namespace varnel::convert
