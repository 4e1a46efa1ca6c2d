// The C interface: converts the UTF-8 arguments, runs the core and hands back malloc'd UTF-8.
// No exception may cross this boundary; every failure becomes one of the documented codes.
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "lexiform.h"
#include "lexiform.hpp"
#include "utf_conversion.hpp"

namespace {

// Callers see these codes as plain numbers documented in the header, so the values must stay as
// they are.
constexpr int kOk = 0;
constexpr int kInvalidArgument = 1;
constexpr int kOutOfMemory = 2;

// An empty type of its own lets guarded tell a bad argument from exceptions thrown by the library
// or the core.
struct InvalidArgument {};

// Null with length 0 counts as the empty text, while null with length 3 throws. The test comes
// before a view is built on the pointer.
std::u16string argument(const char* text, std::size_t length) {
    if (text == nullptr) {
        if (length != 0) throw InvalidArgument{};
        return {};
    }
    auto converted = lexiform::detail::utf8ToUtf16({text, length});
    if (!converted) throw InvalidArgument{};
    return std::move(*converted);
}

// Owner of one result buffer until it is handed to the caller.
struct Buffer {
    char* data = nullptr;
    std::size_t length = 0;
    Buffer() = default;
    // A copy would make two owners free the same memory.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data); }
};

// Expects an empty buffer, since a pointer already held would be overwritten and leaked. The
// memory comes from malloc because both ~Buffer and lexiform_free release it with std::free.
void fill(Buffer& buffer, std::u16string_view text) {
    const std::string utf8 = lexiform::detail::utf16ToUtf8(text);
    buffer.data = static_cast<char*>(std::malloc(utf8.size() + 1));
    if (buffer.data == nullptr) throw std::bad_alloc();
    std::memcpy(buffer.data, utf8.data(), utf8.size());
    // For "k=1" four bytes are allocated, the NUL goes to index 3 and the length is 3. An empty
    // text still gets one byte, so its pointer is not null.
    buffer.data[utf8.size()] = '\0';
    buffer.length = utf8.size();
}

// Exchanging the pointer for null passes ownership to the caller; the destructor then frees
// nothing.
void handOver(Buffer& buffer, char** out, std::size_t* outLength) {
    *out = std::exchange(buffer.data, nullptr);
    *outLength = buffer.length;
}

// Each pointer is tested separately because this runs before the arguments are checked.
void clear(char** out, std::size_t* outLength) {
    if (out != nullptr) *out = nullptr;
    if (outLength != nullptr) *outLength = 0;
}

// Runs `operation`, turning every exception into the interface's return code.
template <typename Operation>
int guarded(Operation&& operation) noexcept {
    try {
        operation();
        return kOk;
    } catch (const InvalidArgument&) {
        return kInvalidArgument;
    } catch (...) {
        // std::bad_alloc, or std::length_error for a text too long to allocate.
        return kOutOfMemory;
    }
}

}  // namespace

extern "C" int lexiform_read_string(const char* input, size_t input_len, const char* key,
                                    size_t key_len, const char* section, size_t section_len,
                                    char** result, size_t* result_len) {
    // Clearing first means a failure at any later step already leaves null and 0 behind.
    clear(result, result_len);
    return guarded([&] {
        if (result == nullptr || result_len == nullptr) throw InvalidArgument{};
        Buffer value;
        // The converted arguments are temporaries that live until this whole statement ends, so
        // the views passed to readString stay valid during the call.
        fill(value, lexiform::readString(argument(input, input_len), argument(key, key_len),
                                         argument(section, section_len)));
        handOver(value, result, result_len);
    });
}

extern "C" int lexiform_mod_string(const char* cur, size_t cur_len, const char* new_content,
                                   size_t new_content_len, const char* key, size_t key_len,
                                   const char* section, size_t section_len, char** result,
                                   size_t* result_len, char** written, size_t* written_len) {
    clear(result, result_len);
    clear(written, written_len);
    return guarded([&] {
        if (result == nullptr || result_len == nullptr || written == nullptr ||
            written_len == nullptr) {
            throw InvalidArgument{};
        }
        // The outcome owns its strings, so it outlives the converted arguments, which are
        // destroyed at the end of this statement.
        const auto outcome =
            lexiform::modString(argument(cur, cur_len), argument(new_content, new_content_len),
                                argument(key, key_len), argument(section, section_len));
        // Both buffers are filled before either is handed over. If the second allocation fails,
        // the destructors free what was filled and the caller gets code 2 with both pointers null.
        Buffer returned, writtenBack;
        fill(returned, outcome.returned);
        if (outcome.written) fill(writtenBack, *outcome.written);
        handOver(returned, result, result_len);
        // Without a written text the pointer stays null from the clearing above, which differs
        // from an empty written text: non-null with length 0.
        if (outcome.written) handOver(writtenBack, written, written_len);
    });
}

extern "C" void lexiform_free(char* p) {
    std::free(p);
}

extern "C" const char* lexiform_version(void) {
    // A string literal with static lifetime, so it must not be passed to lexiform_free.
    return "1.0.0";
}
