#include "lookup_connection.hpp"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel::convert {
namespace {

using Row = std::vector<std::string>;

// The one row of `sql` on `connection`, or nothing when the server refuses it (an older server
// lacks some of the variables asked for) or gives no single row.
std::optional<Row> onlyRow(settings::MySqlConnection& connection, std::string_view sql,
                           std::span<const std::string> values = {}) {
    settings::QueryOutcome outcome = connection.queryRows(sql, values);
    if (!outcome.statement.succeeded || outcome.rows.size() != 1) return std::nullopt;
    return std::move(outcome.rows.front());
}

// Whether both connections reach one server: the same host name, port and data folder, and the
// server `second` reaches lists `own`'s session among those of the account. An account sees its
// own sessions in the process list without any right.
bool sameServer(settings::MySqlConnection& own, settings::MySqlConnection& second) {
    const std::optional<Row> ownServer =
        onlyRow(own, "SELECT CONNECTION_ID(), @@hostname, @@port, @@datadir");
    if (!ownServer || ownServer->size() != 4) return false;
    const std::vector<std::string> ownSession = {(*ownServer)[0]};
    const std::optional<Row> secondServer =
        onlyRow(second,
                "SELECT @@hostname, @@port, @@datadir, "
                "(SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?)",
                ownSession);
    return secondServer &&
           *secondServer == Row{(*ownServer)[1], (*ownServer)[2], (*ownServer)[3], "1"};
}

// The cluster whose primary component `connection`'s node is a ready member of; nothing on a
// server that is no Galera node (or one that cannot say).
std::optional<std::string> galeraCluster(settings::MySqlConnection& connection) {
    const std::optional<Row> on = onlyRow(connection, "SELECT @@wsrep_on");
    if (!on || on->size() != 1 || (*on)[0] != "1") return std::nullopt;
    const settings::QueryOutcome status = connection.queryRows(
        "SHOW GLOBAL STATUS WHERE Variable_name IN "
        "('wsrep_cluster_state_uuid', 'wsrep_ready', 'wsrep_cluster_status')",
        {});
    if (!status.statement.succeeded) return std::nullopt;
    std::string cluster, ready, component;
    for (const Row& row : status.rows) {
        if (row.size() != 2) return std::nullopt;
        if (row[0] == "wsrep_cluster_state_uuid") cluster = row[1];
        if (row[0] == "wsrep_ready") ready = row[1];
        if (row[0] == "wsrep_cluster_status") component = row[1];
    }
    if (cluster.empty() || ready != "ON" || component != "Primary") return std::nullopt;
    return cluster;
}

// Turns on causal reads for `connection`'s session, keeping whatever else the session waits
// for; true once the server confirms them. Older nodes know only wsrep_causal_reads.
bool turnOnCausalReads(settings::MySqlConnection& connection) {
    if (connection.runSQL("SET SESSION wsrep_sync_wait = @@SESSION.wsrep_sync_wait | 1", {})
            .succeeded) {
        const std::optional<Row> wait = onlyRow(connection, "SELECT @@SESSION.wsrep_sync_wait & 1");
        return wait && *wait == Row{"1"};
    }
    if (!connection.runSQL("SET SESSION wsrep_causal_reads = 1", {}).succeeded) return false;
    const std::optional<Row> causal = onlyRow(connection, "SELECT @@SESSION.wsrep_causal_reads");
    return causal && *causal == Row{"1"};
}

}  // namespace

CommitsSeen makeCommitsSeen(settings::MySqlConnection& own, settings::MySqlConnection& second) {
    if (sameServer(own, second)) return CommitsSeen::sameServer;
    // A commit on a Galera node returns once the cluster has ordered it; a causal read on a peer
    // waits until that peer has applied everything ordered before the read began.
    const std::optional<std::string> ownCluster = galeraCluster(own);
    if (ownCluster && galeraCluster(second) == ownCluster && turnOnCausalReads(second))
        return CommitsSeen::causalReads;
    return CommitsSeen::notAssured;
}

std::optional<settings::MySqlConnection> connectForLookups(const std::string& settingsPath) {
    try {
        return settings::MySqlConnection::connectMySQL(settingsPath);
    } catch (const settings::DatabaseError&) {
        return std::nullopt;
    }
}

}  // namespace varnel::convert
