#include "job_start.hpp"

#include <optional>

#include "task_ahead.hpp"

namespace varnel::convert {

StartedJob startJob(const std::string& rootText, const std::string& settingsPath,
                    ProgressSink& progress,
                    const std::function<void(settings::MySqlConnection&)>& prepare) {
    // The connection opens and is prepared while the folders are listed: the one waits on the
    // server, the other on the disk. A folder that cannot be listed is still the job's first
    // error.
    std::optional<settings::MySqlConnection> connection;
    TaskAhead connecting;
    connecting.start([&] {
        connection.emplace(settings::MySqlConnection::connectMySQL(settingsPath));
        if (prepare) prepare(*connection);
    });
    progress.stage("listing the item folders");
    std::vector<ItemFolder> items = listItemFolders(rootText);
    std::vector<std::string> buyids;
    buyids.reserve(items.size());
    for (const ItemFolder& item : items) buyids.push_back(item.buyid);
    progress.stage("connecting to the database (" + std::to_string(items.size()) + " folders)");
    connecting.wait();
    return {std::move(items), std::move(buyids), std::move(*connection)};
}

}  // namespace varnel::convert
