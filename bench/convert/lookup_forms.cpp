// The lookup forms of a batch of names side by side, on one server and the same batches: ms per
// lookup of 1,024 names on an empty table and on one of 100,000 rows, and each form's ratio to
// the EXISTS-per-class form. Every form's answers are checked against that form's.
//   varnel_bench_lookup_forms <configuration.ini> [lookups per form]
// Prints one line per table size and form:
//   rows=<n> form=<name> ms_per_lookup=<ms> ratio=<form / existsPerClass>
// and one for a bare `buyid IN (...)` query, the least any form can cost (it answers less: no
// classes of equal names, so it is no lookup the run could use).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "run/batch_lookup.hpp"
#include "run/batch_planner.hpp"
#include "settings/mod_mysql.hpp"

namespace {

using namespace varnel::convert;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBatch = 1024;
constexpr int kRows = 100000;

std::string itemName(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "item%06d", number);
    return text;
}

// Batch `index`: half names the filled table holds, half it never does, and every 64th name
// the one before it in capitals, equal to it under a case-blind collation.
std::vector<std::string> batchNames(int index) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kBatch; ++i) {
        const int number = index * static_cast<int>(kBatch) / 2 + static_cast<int>(i / 2);
        names.push_back(itemName(i % 2 == 0 ? number % kRows : kRows + number));
        if (i % 64 == 63) {
            names.back() = names[i - 1];
            for (char& c : names.back()) c = static_cast<char>(std::toupper(c));
        }
    }
    return names;
}

bool sameAnswer(const LookupResult& a, const LookupResult& b) {
    return a.outcome.succeeded && b.outcome.succeeded && a.covered == b.covered &&
           a.present == b.present;
}

void check(const varnel::settings::StatementOutcome& outcome, const char* what) {
    if (!outcome.succeeded)
        throw std::runtime_error(std::string(what) + ": " + outcome.errorMessage);
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <configuration.ini> [lookups per form]\n", argv[0]);
        return 2;
    }
    const int lookups = argc == 3 ? std::atoi(argv[2]) : 30;
    if (lookups <= 0) throw std::runtime_error("the number of lookups must be positive");
    auto connection = varnel::settings::MySqlConnection::connectMySQL(argv[1]);
    const TargetTable table = describeTargetTable(connection);
    if (table.buyidCollation.empty()) throw std::runtime_error("buyid has no usable collation");

    const std::vector<std::pair<LookupForm, const char*>> forms = {
        {LookupForm::jsonTable, "jsonTable"},
        {LookupForm::existsPerClass, "existsPerClass"},
        {LookupForm::joinedOnce, "joinedOnce"},
        {LookupForm::temporaryTable, "temporaryTable"},
    };
    for (const int rows : {0, kRows}) {
        check(connection.runSQL("DELETE FROM furniture_template", {}), "emptying the table");
        if (rows > 0) {
            check(connection.runSQL(
                      "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, "
                      "type, var, buyid, stack) SELECT '', '', '', '', '', '', '', '', '', "
                      "CONCAT('item', LPAD(seq, 6, '0')), '' FROM seq_0_to_" +
                          std::to_string(rows - 1),
                      {}),
                  "filling the table");
        }
        std::vector<std::vector<std::string>> batches;
        for (int i = 0; i < lookups; ++i) batches.push_back(batchNames(i));
        std::vector<LookupResult> reference;
        double baseline = 0;
        for (const auto& [form, label] : forms) {
            BatchLookup lookup(connection, table, form);
            lookup.lookUp(batches.front());  // a first statement of each text is prepared
            std::vector<LookupResult> answers;
            const auto started = Clock::now();
            for (const auto& names : batches) answers.push_back(lookup.lookUp(names));
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - started).count() / lookups;
            if (reference.empty()) {
                reference = answers;
                baseline = ms;
                if (!reference.front().outcome.succeeded)
                    throw std::runtime_error(reference.front().outcome.errorMessage);
            }
            for (std::size_t i = 0; i < answers.size(); ++i) {
                if (!sameAnswer(answers[i], reference[i]))
                    throw std::runtime_error(std::string(label) + " answered batch " +
                                             std::to_string(i) +
                                             " otherwise: " + answers[i].outcome.errorMessage);
            }
            std::printf("rows=%d form=%s ms_per_lookup=%.2f ratio=%.2f covered=%zu\n", rows, label,
                        ms, ms / baseline, answers.front().covered);
        }
        // The bare membership query: one index probe per name, no classes.
        std::string in = "SELECT buyid FROM furniture_template WHERE buyid IN (CONVERT(? USING " +
                         table.buyidCharset + ") COLLATE " + table.buyidCollation;
        for (std::size_t i = 1; i < kBatch; ++i) in += ", ?";
        in += ")";
        connection.queryRows(in, batches.front());
        const auto started = Clock::now();
        for (const auto& names : batches) check(connection.queryRows(in, names).statement, "IN");
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - started).count() / lookups;
        std::printf("rows=%d form=bareInList ms_per_lookup=%.2f ratio=%.2f\n", rows, ms,
                    ms / baseline);
        // The names as one text, cut apart on the server against a table of numbers.
        connection.runSQL("CREATE TEMPORARY TABLE IF NOT EXISTS bench_numbers (k INT PRIMARY KEY)",
                          {});
        connection.runSQL("DELETE FROM bench_numbers", {});
        std::string fill = "INSERT INTO bench_numbers VALUES (0)";
        for (std::size_t i = 1; i < kBatch; ++i) fill += ", (" + std::to_string(i) + ")";
        check(connection.runSQL(fill, {}), "numbers");
        const std::string split =
            "SELECT CAST(SUBSTRING_INDEX(GROUP_CONCAT(DISTINCT b.k ORDER BY b.k), ',', 2) AS "
            "CHAR), COUNT(DISTINCT b.k), MAX(t.buyid IS NOT NULL) FROM (SELECT n.k, "
            "CONVERT(SUBSTRING_INDEX(SUBSTRING_INDEX(?, '/', n.k + 1), '/', -1) USING " +
            table.buyidCharset + ") COLLATE " + table.buyidCollation +
            " AS name FROM bench_numbers n WHERE n.k < 1024) b LEFT JOIN furniture_template t ON "
            "t.buyid = b.name GROUP BY b.name ORDER BY NULL";
        std::vector<std::string> joined;
        for (const auto& names : batches) {
            std::string text;
            for (const std::string& name : names) text += (text.empty() ? "" : "/") + name;
            joined.push_back(text);
        }
        const auto splitStarted = Clock::now();
        std::size_t classes = 0;
        for (const std::string& text : joined) {
            const auto answer = connection.queryRows(split, std::span(&text, 1));
            check(answer.statement, "split");
            classes += answer.rows.size();
        }
        const double splitMs =
            std::chrono::duration<double, std::milli>(Clock::now() - splitStarted).count() /
            lookups;
        std::printf("rows=%d form=splitText ms_per_lookup=%.2f ratio=%.2f classes=%zu\n", rows,
                    splitMs, splitMs / baseline, classes / static_cast<std::size_t>(lookups));
    }
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "varnel_bench_lookup_forms: %s\n", error.what());
    return 1;
}
