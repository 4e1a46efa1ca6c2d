// The conversion run's second connection, for the lookups that go on while a batch is written.
#pragma once

#include <optional>
#include <string>

#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// How a second connection sees the rows that the run's own connection commits.
enum class CommitsSeen {
    /// Both connections reach one server: a commit is seen by the next statement.
    sameServer,
    /// They reach two nodes of one Galera cluster, and the second connection's reads now wait
    /// until its node has applied every commit the cluster made before them.
    causalReads,
    /// Not known to be seen at once (another server, or a node that cannot be asked to wait).
    notAssured,
};

/// Finds out how `second` sees what `own` commits; on a Galera node other than `own`'s, first
/// turns on causal reads for `second`'s session. Needs no right beyond SELECT.
CommitsSeen makeCommitsSeen(settings::MySqlConnection& own, settings::MySqlConnection& second);

/// A second connection made with the settings file at `settingsPath`; nothing when none opens.
/// Its lookups may only be trusted once makeCommitsSeen() has said how it sees `own`'s commits.
std::optional<settings::MySqlConnection> connectForLookups(const std::string& settingsPath);

}  // namespace varnel::convert
