#include "conversion_run.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "furni_item.hpp"
#include "settings/mod_mysql.hpp"
#include "settings/windows1252.hpp"

namespace varnel::convert {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLookupStatement =
    "SELECT buyid FROM furniture_template WHERE buyid = ?";

std::string insertStatement() {
    std::string columns, placeholders;
    for (const std::string_view column : kFurniColumns) {
        if (!columns.empty()) {
            columns += ", ";
            placeholders += ", ";
        }
        columns += column;
        placeholders += '?';
    }
    return "INSERT INTO furniture_template (" + columns + ") VALUES (" + placeholders + ")";
}

// Calls `visit` with the own name of every immediate sub-folder of `rootText` (symbolic links
// to folders included). Returns the first error of the listing.
template <typename Visit>
std::error_code forEachSubFolder(const std::string& rootText, Visit visit) {
    std::error_code error;
    fs::directory_iterator entry(fs::path(rootText), error);
    for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
        std::error_code typeError;
        if (entry->is_directory(typeError)) visit(entry->path().filename().native());
    }
    return error;
}

// One item folder: its name on disk, through which its files are read, and its buyid, the text
// that name shows.
struct ItemFolder {
    std::string onDisk;
    std::string buyid;
    auto operator<=>(const ItemFolder&) const = default;
};

// The item folders, sorted by name: the run's one listing of the root.
std::vector<ItemFolder> listItemFolders(const std::string& rootText) {
    std::vector<ItemFolder> items;
    const std::error_code error = forEachSubFolder(rootText, [&](const std::string& name) {
        items.push_back({name, settings::utf8OrWindows1252(name)});
    });
    if (error) {
        throw PreparationError("The folder \"" + rootText +
                               "\" could not be listed: " + error.message());
    }
    std::sort(items.begin(), items.end());
    return items;
}

// Reads item folders on a thread of its own, so that reading an item overlaps database round
// trips: reading ten small files costs about as much as one. Holds one item at a time.
class ItemReader {
public:
    explicit ItemReader(const std::string& rootText)
        : root_(rootText), thread_([this] { work(); }) {}
    ItemReader(const ItemReader&) = delete;
    ItemReader& operator=(const ItemReader&) = delete;
    ~ItemReader() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    /// Starts reading item folder `name`, which must stay alive until take() returns.
    void request(const std::string& name) {
        {
            const std::lock_guard lock(mutex_);
            pending_ = &name;
        }
        changed_.notify_all();
    }

    /// The row of the requested item, once read; rethrows what the reading threw.
    FurniRow take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return row_.has_value() || failure_; });
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        FurniRow row = std::move(*row_);
        row_.reset();
        return row;
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || pending_ != nullptr; });
            if (stopping_) return;
            const std::string& name = *std::exchange(pending_, nullptr);
            lock.unlock();
            std::optional<FurniRow> row;
            std::exception_ptr failure;
            try {
                row = readFurniItem(root_, name);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            row_ = std::move(row);
            failure_ = failure;
            changed_.notify_all();
        }
    }

    const std::string& root_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::string* pending_ = nullptr;
    std::optional<FurniRow> row_;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread thread_;  // last, so that it starts after everything it uses
};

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
    return text;
}

std::int64_t countSubFolders(const std::string& rootText) {
    std::int64_t count = 0;
    const std::error_code error = forEachSubFolder(rootText, [&](const std::string&) { ++count; });
    return error ? 0 : count;
}

RunSummary runConversion(const std::string& rootText, const std::string& settingsPath,
                         ProgressSink& progress, const RunOptions& options) {
    const std::vector<ItemFolder> items = listItemFolders(rootText);
    settings::MySqlConnection connection = settings::MySqlConnection::connectMySQL(settingsPath);
    const std::string insert = insertStatement();

    RunSummary summary;
    summary.total = static_cast<std::int64_t>(items.size());
    const double progressStep = summary.total > 0 ? progress.maximum() / summary.total : 0.0;
    bool connectionLost = false;
    ItemReader reader(rootText);
    // While the items keep being new, the next item's files are read while the current item is
    // inserted and the next one looked up. The statements still go out strictly as lookup, then
    // insert, item by item; a run of present items reads no files, and only the first present
    // item after a new one is read in vain.
    bool requested = false;  // the current item's files are being read already

    const auto stopRequested = [&options] {
        return options.stopRequested != nullptr && options.stopRequested->load();
    };
    for (std::int64_t index = 1; index <= summary.total; ++index) {
        const ItemFolder& item = items[static_cast<std::size_t>(index - 1)];
        if (stopRequested()) {
            if (std::exchange(requested, false)) reader.take();
            summary.interrupted = true;
            break;
        }
        if (connectionLost) {
            // Every statement would fail the same way; the item is not added.
            if (std::exchange(requested, false)) reader.take();
            ++summary.failed;
        } else if (connection.recordExists(kLookupStatement, std::span(&item.buyid, 1))) {
            if (std::exchange(requested, false)) reader.take();  // not needed after all
            ++summary.skipped;
        } else if (options.dryRun) {
            summary.newItems.push_back(item.buyid);
        } else {
            if (!requested) reader.request(item.onDisk);
            FurniRow row = reader.take();
            row.values[FurniRow::buyid] = item.buyid;
            requested = index < summary.total;
            if (requested) reader.request(items[static_cast<std::size_t>(index)].onDisk);
            const settings::StatementOutcome outcome = connection.runSQL(insert, row.values);
            if (outcome.succeeded) {
                ++summary.added;
            } else {
                ++summary.failed;
                if (summary.failed == 1) summary.firstError = outcome.errorMessage;
                connectionLost = outcome.connectionLost;
            }
        }
        progress.setValue(static_cast<float>(progressStep * static_cast<double>(index)));
        progress.itemsDone(index, summary.total);
    }
    return summary;
}

}  // namespace varnel::convert
