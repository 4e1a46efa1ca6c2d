// UTF-8 text back to the Windows-1252 bytes of the server's files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::settings {

/// The outcome of encoding: `bytes` when `encoded`, otherwise the offending character.
struct Windows1252Encoding {
    bool encoded = false;
    std::string bytes;
    /// When not encoded: the character that Windows-1252 cannot hold (its UTF-8, or the invalid
    /// byte as it stood), and its byte offset in the text.
    std::string offending;
    std::size_t offset = 0;
};

/// `utf8` as Windows-1252: the exact inverse of decodeWindows1252, so that decoding the bytes
/// gives `utf8` back. Fails, without a lossy substitute, on a character outside the code page or
/// on bytes that are not UTF-8.
Windows1252Encoding encodeWindows1252(std::string_view utf8);

}  // namespace varnel::settings
