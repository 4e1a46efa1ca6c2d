// The lower limit of the conversion design: the same per-item database work as the converter (one
// prepared lookup, and for a new item one prepared insert of the same eleven values) through the
// MariaDB C connector, with the item files read into memory before the clock starts.
//   varnel_bench_convert_limit <root> <database>
// Connects with MARIADB_SANDBOX_HOST/PORT/USER/PASSWORD. Prints:
//   items=<n> seconds=<s> inserted=<n> found=<n>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "items/furni_item.hpp"
#include "sandbox_client.hpp"

namespace {

using varnel::bench::Connection;
using varnel::bench::connectToSandbox;
using varnel::bench::prepare;
using varnel::bench::Statement;
using varnel::bench::textParameter;
using varnel::convert::FurniRow;

// Only directories directly under `root` count as items; plain files there are passed over.
// Directory iteration has no defined order, so the names are sorted to give each run the same
// sequence of lookups and inserts. The order is that of text, not numbers: "100000" comes before
// "99".
std::vector<FurniRow> readTree(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<FurniRow> rows;
    rows.reserve(names.size());
    for (const std::string& name : names)
        rows.push_back(varnel::convert::readFurniItem(root, name));
    return rows;
}

}  // namespace

// Exits with 2 on wrong usage and 1 on an exception. The handler belongs to the whole function, so
// the statements and the connection are already closed when it prints the message.
int main(int argc, char** argv) try {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <root> <database>\n", argv[0]);
        return 2;
    }
    const std::vector<FurniRow> rows = readTree(argv[1]);

    const Connection connection = connectToSandbox(argv[2]);
    std::string columns, placeholders;
    // One pass builds both lists, so there is a `?` for each column: columns a and b give "a, b"
    // and "?, ?". Values are bound by position, so `row.values` must keep the order of
    // `kFurniColumns`.
    for (const std::string_view column : varnel::convert::kFurniColumns) {
        columns += (columns.empty() ? "" : ", ") + std::string(column);
        placeholders += placeholders.empty() ? "?" : ", ?";
    }
    // Both statements are declared after `connection`, so they are destroyed, and thus closed,
    // before it.
    const Statement lookup =
        prepare(connection.get(), "SELECT buyid FROM furniture_template WHERE buyid = ?");
    const Statement insert =
        prepare(connection.get(),
                "INSERT INTO furniture_template (" + columns + ") VALUES (" + placeholders + ")");

    long inserted = 0, found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const FurniRow& row : rows) {
        // The bind keeps pointers to this length and to the row's text, so both must live until
        // the execute.
        unsigned long buyidLength = 0;
        MYSQL_BIND key = textParameter(row[FurniRow::buyid], buyidLength);
        // The fetched text is never read. Only whether a row came back matters, so a key cut at
        // 256 bytes still counts as found.
        char resultBuffer[256];
        unsigned long resultLength = 0;
        MYSQL_BIND result{};
        result.buffer_type = MYSQL_TYPE_STRING;
        result.buffer = resultBuffer;
        result.buffer_length = sizeof resultBuffer;
        result.length = &resultLength;
        if (mysql_stmt_bind_param(lookup.get(), &key) || mysql_stmt_execute(lookup.get()) ||
            mysql_stmt_bind_result(lookup.get(), &result)) {
            throw std::runtime_error("lookup failed: " +
                                     std::string(mysql_stmt_error(lookup.get())));
        }
        const int fetched = mysql_stmt_fetch(lookup.get());
        // Rows are not buffered on the client, so the result is released before the connection
        // carries the next statement.
        mysql_stmt_free_result(lookup.get());
        if (fetched != MYSQL_NO_DATA) {
            ++found;
            continue;
        }
        // `values[i]` points at `lengths[i]`, so the two arrays share one scope that lasts past
        // the execute.
        MYSQL_BIND values[FurniRow::kFieldCount];
        unsigned long lengths[FurniRow::kFieldCount];
        for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) {
            values[i] = textParameter(row.values[i], lengths[i]);
        }
        if (mysql_stmt_bind_param(insert.get(), values) || mysql_stmt_execute(insert.get())) {
            throw std::runtime_error("insert failed: " +
                                     std::string(mysql_stmt_error(insert.get())));
        }
        ++inserted;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Each row is either found or inserted, or else the run throws, so the two counts add up to
    // `items`: 1000 folders with 300 already stored print inserted=700 found=300.
    std::printf("items=%zu seconds=%.3f inserted=%ld found=%ld\n", rows.size(), elapsed.count(),
                inserted, found);
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
