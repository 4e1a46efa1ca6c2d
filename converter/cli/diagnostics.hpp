// What varnel-convert says when a run cannot start or needs a second look: the texts of its own
// messages, built from what was found, without printing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/mod_mysql.hpp"

namespace varnel::convert::cli {

/// The problem of the settings file `path` for the connection, or "" when it has section [SQL]
/// with the keys server, port, database, username and password. Reads the file.
std::string settingsFileProblem(const std::string& path);

/// The problem of settings-file text `content` (read from `path`), or "" when it is fine.
std::string settingsTextProblem(std::string_view content, const std::string& path);

/// The missing-driver hint for a driver message, or "" when the message is about something else.
std::string missingDriverHint(std::string_view driverMessage);

/// The message for a connection that failed with `driverMessage`: what was tried (settings file,
/// host, port, database, user; never the password), the driver's text and any hint, which is
/// `driverSetUp` (settings::DatabaseError::driverSetUp()) when that is given.
std::string connectionFailureText(const std::string& settingsPath,
                                  const settings::ConnectionSettings& tried,
                                  std::string_view driverMessage,
                                  std::string_view driverSetUp = {});

/// The line after a failed connection's message when `driverMessage` says that nothing accepted
/// it at the host and port `tried`, or "" for any other failure.
std::string connectionRefusedHint(const settings::ConnectionSettings& tried,
                                  std::string_view driverMessage);

/// The message for a database without furniture_template, `missing` being the run's reason: it
/// names the first schema.sql found from the program's folder, or says where the file ships.
std::string missingTableText(std::string_view missing);

/// The refusal for a command run outside the server's main folder: "" unless `settingsFile` and
/// `itemsFolder` are both the defaults and neither exists.
std::string wrongFolderText(const std::string& settingsFile, const std::string& itemsFolder);

/// The line after the window's kNoSubFoldersMessage, naming `folder`, which holds no sub-folder.
std::string noSubFoldersText(const std::string& folder);

/// The warning for folders that held none of the item files (no items, so not written),
/// naming the first five; "" for none.
std::string itemsWithoutFilesText(const std::vector<std::string>& names);

/// The refusal for an item folder `folder` whose sub-folders hold none of the item files (the
/// server's main folder given for its buy_furni, say), naming a buy_furni folder below it when
/// there is one; "" when one of them holds one, or when `folder` cannot be listed.
std::string noItemInFolderText(const std::string& folder);

/// `text` with a leading capital of a plain word lowered ("The folder" but not "MySQL"), so that
/// a message of the conversion core reads as a sentence after the program's prefix.
std::string asSentence(std::string text);

/// True when `folder` can be listed and holds no sub-folder.
bool hasNoSubFolder(const std::string& folder);

}  // namespace varnel::convert::cli
