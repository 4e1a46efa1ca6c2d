// The straightforward way to keep a table in step with a tree, as the baseline of --update: for
// each item, read its folder, fetch its row by buyid, compare the columns and, when they differ,
// update the row; one item after the other, through the MariaDB C connector with prepared
// statements. The clock covers the reading too, as it does for --update.
//   varnel_bench_sync_per_item <root> <database>
// Connects with MARIADB_SANDBOX_HOST/PORT/USER/PASSWORD. Prints:
//   items=<n> seconds=<s> updated=<n> unchanged=<n> missing=<n>
#include <algorithm>
#include <array>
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

// The columns fetched for one row: its id and the eleven converter columns.
constexpr std::size_t kFetched = FurniRow::kFieldCount + 1;
constexpr std::size_t kValueBytes = 64 << 10;  // the generated values are far smaller

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <root> <database>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const Connection connection = connectToSandbox(argv[2]);
    std::string columns, assignments;
    for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) {
        const std::string column(varnel::convert::kFurniColumns[i]);
        columns += ", " + column;
        if (i != FurniRow::buyid)
            assignments += (assignments.empty() ? "" : ", ") + column + " = ?";
    }
    const Statement select = prepare(
        connection.get(), "SELECT id" + columns + " FROM furniture_template WHERE buyid = ?");
    const Statement update =
        prepare(connection.get(), "UPDATE furniture_template SET " + assignments + " WHERE id = ?");

    std::vector<std::array<char, kValueBytes>> buffers(kFetched);
    std::array<unsigned long, kFetched> lengths{};
    std::array<MYSQL_BIND, kFetched> results{};
    for (std::size_t i = 0; i < kFetched; ++i) {
        results[i].buffer_type = MYSQL_TYPE_STRING;
        results[i].buffer = buffers[i].data();
        results[i].buffer_length = kValueBytes;
        results[i].length = &lengths[i];
    }

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    long updated = 0, unchanged = 0, missing = 0;
    for (const std::string& name : names) {
        const FurniRow row = varnel::convert::readFurniItem(root, name);
        unsigned long keyLength = 0;
        MYSQL_BIND key = textParameter(row[FurniRow::buyid], keyLength);
        if (mysql_stmt_bind_param(select.get(), &key) || mysql_stmt_execute(select.get()) ||
            mysql_stmt_bind_result(select.get(), results.data()))
            throw std::runtime_error("select failed: " +
                                     std::string(mysql_stmt_error(select.get())));
        const int fetched = mysql_stmt_fetch(select.get());
        if (fetched == MYSQL_DATA_TRUNCATED) throw std::runtime_error("a value is too long");
        if (fetched == MYSQL_NO_DATA) {
            mysql_stmt_free_result(select.get());
            ++missing;
            continue;
        }
        const std::string id(buffers[0].data(), lengths[0]);
        bool same = true;
        for (std::size_t i = 0; i < FurniRow::kFieldCount && same; ++i) {
            same = i == FurniRow::buyid ||
                   std::string_view(buffers[i + 1].data(), lengths[i + 1]) == row.values[i];
        }
        while (mysql_stmt_fetch(select.get()) == 0) {
        }
        mysql_stmt_free_result(select.get());
        if (same) {
            ++unchanged;
            continue;
        }
        std::array<MYSQL_BIND, FurniRow::kFieldCount> values{};
        std::array<unsigned long, FurniRow::kFieldCount> valueLengths{};
        std::size_t bound = 0;
        for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) {
            if (i == FurniRow::buyid) continue;
            values[bound] = textParameter(row.values[i], valueLengths[bound]);
            ++bound;
        }
        values[bound] = textParameter(id, valueLengths[bound]);
        if (mysql_stmt_bind_param(update.get(), values.data()) || mysql_stmt_execute(update.get()))
            throw std::runtime_error("update failed: " +
                                     std::string(mysql_stmt_error(update.get())));
        ++updated;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("items=%zu seconds=%.3f updated=%ld unchanged=%ld missing=%ld\n", names.size(),
                elapsed.count(), updated, unchanged, missing);
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
