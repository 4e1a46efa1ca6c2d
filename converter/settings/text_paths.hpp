// Paths and folder names between the converter's text (UTF-8 on every platform) and the file
// system's own form: bytes on POSIX, UTF-16 on Windows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnel::settings {

/// The path that `text` names.
std::filesystem::path pathOfText(std::string_view text);

/// The text of `path`, from which pathOfText gives `path` back.
std::string textOfPath(const std::filesystem::path& path);

/// The buyid of an item folder whose name is `nameText` (a textOfPath result). POSIX names are
/// bytes: valid UTF-8 as it is, otherwise read as Windows-1252 (a tree copied off a Windows
/// server). Windows names are Unicode already: the name itself.
std::string buyidOfFolderName(std::string_view nameText);

}  // namespace varnel::settings
