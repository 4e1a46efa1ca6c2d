// The promises checked after every run and every round of the campaign.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign_tree.hpp"

namespace varnel::campaign {

/// One run of the command: how it ended, its JSON summary when it printed one, and the rows of
/// the table before and after it.
struct RunRecord {
    int waitStatus = 0;
    std::optional<nlohmann::json> report;
    std::int64_t rowsBefore = 0;
    std::int64_t rowsAfter = 0;
};

/// The JSON summary in the command's standard output `output`: its last line, when that parses.
std::optional<nlohmann::json> summaryOf(const std::string& output);

/// What is wrong with `run` over `tree`: an exit status the documentation does not list, a
/// signal other than the campaign's own SIGKILL (`killed`), no summary, a summary at odds with
/// the status, "added" other than the rows the run committed, counts that do not add up.
/// Empty when nothing is.
std::string checkRun(const RunRecord& run, const ItemTree& tree, bool killed);

/// True when `run` met no fault: it dealt with every item and failed only the items the server
/// refuses, with the server's message.
bool endedCleanly(const RunRecord& run, const ItemTree& tree);

/// What is wrong with the table's `rows` after runs over `tree` whose last, clean run is
/// `last`: an item missing, twice or with other values, a refused item present, a row no item
/// gives, failed items not all counted or without a message. Empty when nothing is.
std::string checkTable(const std::vector<Row>& rows, const ItemTree& tree, const RunRecord& last);

}  // namespace varnel::campaign
