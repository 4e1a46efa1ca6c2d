#include "job_start.hpp"

namespace varnel::convert {

StartedJob startJob(const std::string& rootText, const std::string& settingsPath,
                    ProgressSink& progress) {
    progress.stage("listing the item folders");
    std::vector<ItemFolder> items = listItemFolders(rootText);
    std::vector<std::string> buyids;
    buyids.reserve(items.size());
    for (const ItemFolder& item : items) buyids.push_back(item.buyid);
    progress.stage("connecting to the database (" + std::to_string(items.size()) + " folders)");
    return {std::move(items), std::move(buyids),
            settings::MySqlConnection::connectMySQL(settingsPath)};
}

}  // namespace varnel::convert
