/*
 * Compares what a run of the command claims with what the database shows. checkRun judges one run
 * from its wait status, its JSON summary and the change in the row count; endedCleanly tells
 * whether a run can be the last of its round; checkTable then compares the final rows with what
 * the tree allows. The two checks return the first discrepancy as text, or an empty string.
 * checkTable needs the record of the last run, because it sets that run's failed count against the
 * items absent from the table.
 */
#include "round_check.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <set>

namespace varnel::campaign {
namespace {

// The statuses docs/converter.md lists for the run.
const std::set<int> kDocumentedStatuses = {0, 1, 2, 3, 4, 64, 130};

// A missing or non-integer field gives -1, which no real count can be, so the range checks in
// checkRun catch it without a separate test.
std::int64_t number(const nlohmann::json& report, const char* field) {
    const auto found = report.find(field);
    return found != report.end() && found->is_number_integer() ? found->get<std::int64_t>() : -1;
}

std::string text(const nlohmann::json& report, const char* field) {
    const auto found = report.find(field);
    return found != report.end() && found->is_string() ? found->get<std::string>() : "";
}

// `text` with bytes outside printable ASCII escaped, for a one-line report.
std::string shown(const std::string& value) {
    // Shows at most 80 bytes of the value. The backslash is escaped too, so an escape in the
    // output cannot be mistaken for text from the item.
    std::string out;
    for (const char c : value.substr(0, 80)) {
        // Where char is signed, a byte such as 0xC3 would be negative and print with extra leading
        // F digits; the cast keeps it at two.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return value.size() > 80 ? out + "..." : out;
}

}  // namespace

std::optional<nlohmann::json> summaryOf(const std::string& output) {
    // Trailing newlines are skipped first, so the last line that holds text is taken. For "log", a
    // newline, "{}" and a newline, end is 5 and start is 3, which cuts 2 characters from position
    // 4.
    std::size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos) return std::nullopt;
    // Without an earlier newline start is npos, and start + 1 wraps round to 0, so the length
    // below is still right for a single line.
    const std::size_t start = output.rfind('\n', end);
    const std::string line =
        output.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
    // With exceptions turned off, text that is not JSON comes back as a discarded value, which
    // counts as no summary.
    nlohmann::json report = nlohmann::json::parse(line, nullptr, false);
    if (report.is_discarded() || !report.is_object()) return std::nullopt;
    return report;
}

std::string checkRun(const RunRecord& run, const ItemTree& tree, bool killed) {
    const std::int64_t committed = run.rowsAfter - run.rowsBefore;
    // This comes first because an exit status has meaning only for a process that exited. A
    // command that ended by itself before the campaign's SIGKILL arrived goes on to the full
    // checks, even with killed set.
    if (WIFSIGNALED(run.waitStatus)) {
        if (killed && WTERMSIG(run.waitStatus) == SIGKILL) return "";
        return "ended by signal " + std::to_string(WTERMSIG(run.waitStatus));
    }
    const int status = WEXITSTATUS(run.waitStatus);
    if (!kDocumentedStatuses.contains(status))
        return "exit status " + std::to_string(status) + " is none the documentation lists";
    if (!run.report) return "exit " + std::to_string(status) + " without a JSON summary";
    const nlohmann::json& report = *run.report;
    if (report.contains("exitStatus")) {
        // The run did not start: it wrote nothing.
        if (number(report, "exitStatus") != status)
            return "the summary's exitStatus differs from the exit status " +
                   std::to_string(status);
        if (status != 1 && status != 2)
            return "a run that did not start ended with status " + std::to_string(status);
        if (committed != 0)
            return "a run that did not start committed " + std::to_string(committed) + " rows";
        return "";
    }
    const std::int64_t added = number(report, "added");
    const std::int64_t skipped = number(report, "skipped");
    const std::int64_t failed = number(report, "failed");
    const std::int64_t total = number(report, "total");
    const bool interrupted = report.value("interrupted", false);
    // Rows whose commit was sent when the connection went may be in the table or not; the run
    // says how many. Every other row it committed it counts added, and no more.
    const std::int64_t uncertain = std::max<std::int64_t>(0, number(report, "uncertain"));
    // With 100 added and 5 uncertain, 100 to 105 new rows pass, while 99 or 106 fail.
    if (committed < added || committed > added + uncertain) {
        return "reported " + std::to_string(added) + " added (" + std::to_string(uncertain) +
               " uncertain), committed " + std::to_string(committed) + " rows";
    }
    // Uncertain items have to be among the failed ones. A summary without a failed count is caught
    // here too, since 0 is more than -1.
    if (uncertain > number(report, "failed"))
        return "more items uncertain than failed: " + report.dump();
    if (total != tree.folders)
        return "total " + std::to_string(total) + " of " + std::to_string(tree.folders) +
               " folders";
    // An interrupted run may leave folders untouched: of 10 folders, 7 dealt with is accepted
    // then, but any other run must reach 10.
    const std::int64_t dealtWith = added + skipped + failed;
    if (added < 0 || skipped < 0 || failed < 0 || dealtWith > total ||
        (!interrupted && dealtWith != total)) {
        return "counts do not add up: " + report.dump();
    }
    // Failures outrank an interruption: an interrupted run with 2 failed items must exit with 3,
    // not 130.
    const int expectedStatus = failed > 0 ? 3 : interrupted ? 130 : 0;
    if (status != expectedStatus)
        return "exit " + std::to_string(status) + " for the summary " + report.dump();
    if (failed > 0 && text(report, "firstError").empty())
        return "failed items without a message: " + report.dump();
    return "";
}

bool endedCleanly(const RunRecord& run, const ItemTree& tree) {
    if (!WIFEXITED(run.waitStatus) || !run.report || run.report->contains("exitStatus"))
        return false;
    const nlohmann::json& report = *run.report;
    if (report.value("interrupted", false) || report.contains("runError")) return false;
    std::int64_t refused = 0;
    // mustFail adds 1 or 0, so this counts the items the server is sure to refuse.
    for (const auto& [buyid, expectation] : tree.byBuyid) refused += expectation.mustFail;
    const std::int64_t failed = number(report, "failed");
    // A tree with refused items cannot end with 0. Its clean run exits with 3, fails exactly that
    // many items and names the refusal; one failure more, or another first message, points to a
    // fault.
    if (refused == 0) return WEXITSTATUS(run.waitStatus) == 0 && failed == 0;
    return WEXITSTATUS(run.waitStatus) == 3 && failed == refused &&
           text(report, "firstError").find(tree.refusalMessage) != std::string::npos;
}

std::string checkTable(const std::vector<Row>& rows, const ItemTree& tree, const RunRecord& last) {
    std::map<std::string, const Row*> present;
    for (const Row& row : rows) {
        // Index 9 is buyid in the column order that FaultTarget::rows() selects.
        const std::string& buyid = row.at(9);
        // emplace does not replace an existing key, so a second row with the same buyid is
        // reported here. The map holds pointers into rows, which the caller keeps alive during the
        // call.
        if (!present.emplace(buyid, &row).second) return "item \"" + shown(buyid) + "\" twice";
        const auto expectation = tree.byBuyid.find(buyid);
        if (expectation == tree.byBuyid.end())
            return "a row no item gives: \"" + shown(buyid) + "\"";
        if (expectation->second.mustFail)
            return "item \"" + shown(buyid) + "\", which the server refuses, is in the table";
        const std::vector<Row>& allowed = expectation->second.rows;
        // An item may have several acceptable rows, and matching one of them in full is enough.
        // The differences below are listed against the first, so that list must not be empty for
        // an item that may be present.
        if (std::find(allowed.begin(), allowed.end(), row) == allowed.end()) {
            std::string differences;
            for (std::size_t column = 0; column < row.size(); ++column) {
                if (row[column] != allowed.front().at(column)) {
                    differences += " column " + std::to_string(column) + ": \"" +
                                   shown(row[column]) + "\" for \"" +
                                   shown(allowed.front()[column]) + "\";";
                }
            }
            return "item \"" + shown(buyid) + "\" holds other values:" + differences;
        }
    }
    // Counts the items that are rightly missing, both those that must fail and those that may.
    std::int64_t absent = 0;
    for (const auto& [buyid, expectation] : tree.byBuyid) {
        if (present.contains(buyid)) continue;
        if (!expectation.mayFail && !expectation.mustFail)
            return "item \"" + shown(buyid) + "\" is missing";
        ++absent;
    }
    if (!last.report || last.report->contains("exitStatus")) return "the last run gave no counts";
    const std::int64_t failed = number(*last.report, "failed");
    // With 2 refused items and 1 optional item missing, the last run must report exactly 3 failed;
    // a smaller number would mean that it lost an item silently.
    if (failed != absent) {
        return std::to_string(absent) + " items absent, the last run reported " +
               std::to_string(failed) + " failed";
    }
    if (failed > 0 &&
        text(*last.report, "firstError").find(tree.refusalMessage) == std::string::npos)
        return "the failures' message is not the server's: " + text(*last.report, "firstError");
    return "";
}

}  // namespace varnel::campaign
