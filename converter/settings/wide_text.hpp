// UTF-8 text to and from the UTF-16 of the Windows API (Windows builds only).
#pragma once

#include <string>
#include <string_view>

namespace varnel::settings {

/// `utf8` as UTF-16. Lossless for the output of narrow(), including a lone surrogate that a
/// Windows file name may hold (written as its three-byte form); any other byte that is no UTF-8
/// becomes U+FFFD.
std::wstring widen(std::string_view utf8);

/// `wide` as UTF-8; a lone surrogate keeps its three-byte form, so that widen() gives it back.
std::string narrow(std::wstring_view wide);

}  // namespace varnel::settings
