// The first steps every job on the item tree takes: list the folders, then connect.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "item_folders.hpp"
#include "progress_sink.hpp"
#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// The item folders below the root, their buyids in the same order, and the connection the job
/// works over.
struct StartedJob {
    std::vector<ItemFolder> items;
    std::vector<std::string> buyids;
    settings::MySqlConnection connection;
};

/// Lists the folders below `rootText` while it connects with the settings file and then runs
/// `prepare` on the new connection, telling `progress` each step. Throws PreparationError
/// (first, when the listing fails too), settings::DatabaseError when no connection opens, or
/// what `prepare` threw.
StartedJob startJob(const std::string& rootText, const std::string& settingsPath,
                    ProgressSink& progress,
                    const std::function<void(settings::MySqlConnection&)>& prepare = {});

}  // namespace varnel::convert
