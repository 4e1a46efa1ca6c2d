// The names a dry run would add, kept where the server can compare them as it compares buyid.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// A session temporary table holding the names that a dry run counted new, in a column made
/// like buyid (same type, character set and collation), so that a later lookup finds a name
/// equal to one of them as the real run would find the row it inserted. The table goes with the
/// connection; furniture_template is never touched.
class DryRunNames {
public:
    /// Creates the table; when the server refuses (no right to create temporary tables, say),
    /// the dry run goes on without it and names equal to an earlier new one count new too.
    explicit DryRunNames(settings::MySqlConnection& connection);

    /// Whether the table exists.
    bool ready() const noexcept { return ready_; }

    /// Adds `names`; a refusal leaves the table as it was and makes it not ready.
    void add(std::span<const std::string> names);

    static constexpr std::string_view kTable = "varnel_dry_run_names";

private:
    settings::MySqlConnection& connection_;
    bool ready_ = false;
};

}  // namespace varnel::convert
