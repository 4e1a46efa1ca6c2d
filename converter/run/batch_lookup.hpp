// The lookup of a batch of item names in furniture_template.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch_planner.hpp"
#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// Which names of a batch the table holds, and how many of the batch's names that answer covers.
struct LookupResult {
    settings::StatementOutcome outcome;  // a failed lookup answers nothing
    /// The leading names the answer holds for. It stops before the first name that equals an
    /// earlier new name of the batch: whether that one is new depends on the earlier insert.
    std::size_t covered = 0;
    std::vector<bool> present;  // one flag per covered name
    /// One flag per covered name: present only through an equal in-flight name, which the table
    /// holds once that name's insert is committed.
    std::vector<bool> twinInFlight;
};

/// How a batch of names reaches the server. Every form gives the same answer rows. All but
/// jsonTable send their names through a derived table of `UNION ALL` selects, which MySQL 5.1
/// parses.
enum class LookupForm : unsigned char {
    /// The names as one JSON array, made rows by JSON_TABLE (MariaDB from 10.6 on) and joined once
    /// to the table: a short statement, whatever the number of names. A server that does not
    /// understand it gets joinedOnce.
    jsonTable,
    /// The names' classes, each tested with EXISTS against the table.
    existsPerClass,
    /// The names joined once to the table, grouped after the join.
    joinedOnce,
    /// The names first stored in a session temporary table (one INSERT ... SELECT), then grouped
    /// and tested from there: three statements, each simple to plan.
    temporaryTable,
};
/// The form a run uses: the quickest measured (scripts/bench-lookup-forms).
inline constexpr LookupForm kLookupForm = LookupForm::jsonTable;

/// `count` placeholders as a derived table named `alias`, with the columns k (0, 1, ...) and name,
/// each name taking buyid's character set and collation, so that `name = buyid` and grouping by
/// name mean what `buyid = ?` means. `table` must give a collation. MySQL 5.1 parses it.
std::string namesAsDerivedTable(std::size_t count, const TargetTable& table,
                                std::string_view alias);

/// Answers "present?" for many names at once, exactly as `WHERE buyid = ?` does for each.
/// Where the server does not understand JSON_TABLE, the statements are plain SQL of MySQL 5.1
/// and MariaDB 5.5 (a derived table, GROUP BY, GROUP_CONCAT, EXISTS); a server that still refuses
/// the batch form gets one name at a time.
class BatchLookup {
public:
    BatchLookup(settings::MySqlConnection& connection, const TargetTable& table,
                LookupForm form = kLookupForm);

    /// Looks `names` up. More than one name needs the table's buyid character set and collation.
    /// Once the server has refused the batch form as syntax it does not understand, this and
    /// every later lookup covers the first name only, and the refusal is no failure.
    /// `inFlight`: new names of an earlier lookup whose insert may not be committed yet (no two
    /// equal); a name equal to one of them counts present and is marked twinInFlight. Where the
    /// server refuses the batch form, a lookup with in-flight names covers none. With in-flight
    /// names, no name may hold a '/' (folder names never do).
    LookupResult lookUp(std::span<const std::string> names,
                        std::span<const std::string> inFlight = {});

    /// True once the server refused the batch form: every lookup from now on covers one name.
    bool singleNamesOnly() const noexcept { return singleNamesOnly_; }

private:
    LookupResult run(std::span<const std::string> batch, std::span<const std::string> inFlight);
    // Whether the `names` in the JSON array `json` (the first `earlier` of them in flight) are all
    // new and no two equal: nothing, with the failure in `result`, when the screening failed.
    std::optional<bool> screen(const std::string& json, std::size_t names, std::size_t earlier,
                               std::size_t longestName, LookupResult& result);

    settings::MySqlConnection& connection_;
    const TargetTable& table_;
    LookupForm form_;
    bool singleNamesOnly_ = false;
    bool namesTableMade_ = false;
};

}  // namespace varnel::convert
