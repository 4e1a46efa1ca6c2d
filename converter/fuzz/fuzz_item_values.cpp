// Property fuzzer of the item files' value decoding: any bytes decode to UTF-8 text that encodes
// back to the same bytes, and any text that encodes decodes back to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/windows1252.hpp"
#include "settings/windows1252_encoder.hpp"

namespace {

void check(bool holds, const char* property, std::string_view input) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n  input:", property);
    for (const char c : input) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnel::settings;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // A file's bytes, as the item reader decodes them.
    const std::string text = decodeWindows1252(bytes);
    check(utf8OrWindows1252(text) == text, "decoded text is UTF-8", bytes);
    const Windows1252Encoding back = encodeWindows1252(text);
    check(back.encoded && back.bytes == bytes, "decoding then encoding gives the bytes back",
          bytes);

    // The bytes taken as a table value: encoded, they decode to the value; refused, the
    // offending part lies at the offset given.
    const Windows1252Encoding encoded = encodeWindows1252(bytes);
    if (encoded.encoded) {
        check(decodeWindows1252(encoded.bytes) == bytes, "encoding then decoding gives the text",
              bytes);
        check(encoded.bytes.size() <= bytes.size(), "encoding never lengthens", bytes);
    } else {
        check(!encoded.offending.empty() && encoded.offset < bytes.size() &&
                  bytes.substr(encoded.offset, encoded.offending.size()) == encoded.offending,
              "a refusal names what stands at its offset", bytes);
        check(encodeWindows1252(bytes.substr(0, encoded.offset)).encoded,
              "everything before the refused character encodes", bytes);
    }
    // Valid UTF-8 stays as it is; anything else is read as Windows-1252.
    const std::string name = utf8OrWindows1252(bytes);
    check(name == bytes || name == text, "a folder name is its UTF-8 or its Windows-1252 text",
          bytes);
    return 0;
}
