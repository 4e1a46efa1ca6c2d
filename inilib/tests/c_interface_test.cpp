// The shared library through its C interface: documented examples, UTF-8 handling, failures.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "lexiform.h"
#include "worked_examples.hpp"

namespace lexiform {
namespace {

using testing::kModExamples;
using testing::kReadExamples;
using testing::ModExample;
using testing::ReadExample;

using Owned = std::unique_ptr<char, decltype(&lexiform_free)>;

// An absent value means the call handed out a null pointer, which is distinct from an empty
// string.
struct Read {
    int status;
    std::optional<std::string> value;
};

Read read(std::string_view input, std::string_view key, std::string_view section) {
    // The outputs start with a bogus pointer and length, so a call that fails without resetting
    // them does not pass for one that handed out nothing.
    char* result = reinterpret_cast<char*>(1);
    std::size_t length = 99;
    const int status = lexiform_read_string(input.data(), input.size(), key.data(), key.size(),
                                            section.data(), section.size(), &result, &length);
    // Takes ownership before the checks so that every return path frees the text; unique_ptr skips
    // its deleter for a null pointer.
    const Owned owner(result, lexiform_free);
    if (result == nullptr) {
        EXPECT_EQ(length, 0u);
        return {status, std::nullopt};
    }
    // The terminator must sit at the reported length, which is not always the first NUL, since the
    // text may contain some itself.
    EXPECT_EQ(result[length], '\0');
    return {status, std::string(result, length)};
}

// The two texts are optional separately, because a successful call may have nothing to write and
// still return a text.
struct Mod {
    int status;
    std::optional<std::string> returned, written;
};

Mod mod(std::string_view current, std::string_view newContent, std::string_view key,
        std::string_view section) {
    char* result = reinterpret_cast<char*>(1);
    char* written = reinterpret_cast<char*>(1);
    std::size_t resultLength = 99, writtenLength = 99;
    const int status =
        lexiform_mod_string(current.data(), current.size(), newContent.data(), newContent.size(),
                            key.data(), key.size(), section.data(), section.size(), &result,
                            &resultLength, &written, &writtenLength);
    // Each text is released separately, so the two results must be separate allocations even when
    // their contents are equal.
    const Owned resultOwner(result, lexiform_free), writtenOwner(written, lexiform_free);
    Mod outcome{status, std::nullopt, std::nullopt};
    if (result != nullptr) outcome.returned = std::string(result, resultLength);
    if (written != nullptr) outcome.written = std::string(written, writtenLength);
    // A null text must come with length 0, whether the call failed or simply had nothing to write.
    EXPECT_TRUE(result != nullptr || resultLength == 0);
    EXPECT_TRUE(written != nullptr || writtenLength == 0);
    return outcome;
}

class CReadStringExample : public ::testing::TestWithParam<ReadExample> {};

TEST_P(CReadStringExample, GivesDocumentedValue) {
    const auto& row = GetParam();
    const auto outcome = read(row.input, row.key, row.section);
    EXPECT_EQ(outcome.status, 0);
    // A null result compares unequal to any string here, so examples with an empty value still
    // require a real, empty text.
    EXPECT_EQ(outcome.value, std::string(row.value));
}

INSTANTIATE_TEST_SUITE_P(Documented, CReadStringExample, ::testing::ValuesIn(kReadExamples));

class CModStringExample : public ::testing::TestWithParam<ModExample> {};

TEST_P(CModStringExample, GivesDocumentedTexts) {
    const auto& row = GetParam();
    const auto outcome = mod(row.current, row.newContent, row.key, row.section);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.returned, std::string(row.returned));
    // Keeps "nothing to write" apart from "write an empty text".
    EXPECT_EQ(outcome.written,
              row.written ? std::optional<std::string>(*row.written) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Documented, CModStringExample, ::testing::ValuesIn(kModExamples));

TEST(CInterface, CarriesNonAsciiTextAndNulBytes) {
    using namespace std::string_literals;
    // The s suffix keeps the literal's full length; without it the text would end at the embedded
    // NUL.
    EXPECT_EQ(read("[\xC3\xA4]\r\nk=\xE2\x82\xAC\x00\xF0\x9F\x98\x80\r\n"s, "k", "\xC3\xA4").value,
              "\xE2\x82\xAC\x00\xF0\x9F\x98\x80"s);
    // The key is not in the section, so its line is appended. The outcome has no doubled line
    // breaks to collapse, which is why both texts are equal.
    const auto outcome = mod("[a]\r\nk=1"s, "x\x00y"s, "\xC3\xA4", "a");
    EXPECT_EQ(outcome.returned, "[a]\r\nk=1\r\n\xC3\xA4=x\x00y"s);
    EXPECT_EQ(outcome.written, outcome.returned);
}

TEST(CInterface, HalfASurrogatePairComesBackAsReplacementCharacter) {
    // The unit skipped after the key is the first half of U+1F600; the second half is left alone.
    const auto outcome = read("[a]\r\nk\xF0\x9F\x98\x80x\r\nk=1", "k", "a");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.value, "\xEF\xBF\xBDx");
}

TEST(CInterface, RejectsInvalidUtf8InEveryArgument) {
    // The list covers a stray continuation byte, overlong forms, an encoded surrogate, values
    // above U+10FFFF, bytes that can never lead, truncated sequences and a lead followed by a
    // non-continuation byte.
    for (const std::string_view invalid : {
             "\x80",
             "\xC0\xAF",
             "\xC1\xBF",
             "\xE0\x80\xAF",
             "\xED\xA0\x80",
             "\xF0\x80\x80\xAF",
             "\xF4\x90\x80\x80",
             "\xF5\x80\x80\x80",
             "\xFF",
             "\xC3",
             "\xE2\x82",
             "\xC3\x28",
         }) {
        SCOPED_TRACE(::testing::PrintToString(invalid));
        EXPECT_EQ(read(invalid, "k", "a").status, 1);
        EXPECT_EQ(read("[a]", invalid, "a").status, 1);
        EXPECT_EQ(read("[a]", "k", invalid).status, 1);
        // Spoils one argument at a time while the other three stay valid, so each must be checked
        // for itself.
        for (int position = 0; position < 4; ++position) {
            std::string_view args[4] = {"[a]\r\nk=1", "v", "k", "a"};
            args[position] = invalid;
            const auto outcome = mod(args[0], args[1], args[2], args[3]);
            EXPECT_EQ(outcome.status, 1);
            EXPECT_FALSE(outcome.returned || outcome.written);
        }
    }
}

TEST(CInterface, TreatsNullTextsAndResultPointers) {
    char* result = nullptr;
    std::size_t length = 0;
    // A null text with length 0 counts as empty, and the call succeeds with an allocated empty
    // result that must be freed.
    EXPECT_EQ(lexiform_read_string(nullptr, 0, "k", 1, "a", 1, &result, &length), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(length, 0u);
    lexiform_free(result);
    // A null text with a nonzero length is an error, and the pointer just freed must be
    // overwritten with null.
    EXPECT_EQ(lexiform_read_string(nullptr, 3, "k", 1, "a", 1, &result, &length), 1);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(lexiform_read_string("[a]", 3, "k", 1, "a", 1, nullptr, &length), 1);
    char* written = nullptr;
    // Without a place for the written text the call is refused as a whole, and no returned text
    // may be handed out either.
    EXPECT_EQ(
        lexiform_mod_string("", 0, "v", 1, "k", 1, "a", 1, &result, &length, nullptr, &length), 1);
    EXPECT_EQ(result, nullptr);
    lexiform_free(nullptr);
    // Removing a key from an empty text succeeds with an empty returned text and nothing to write.
    // Both lengths can share one variable because neither is checked.
    EXPECT_EQ(lexiform_mod_string(nullptr, 0, nullptr, 0, "k", 1, "a", 1, &result, &length,
                                  &written, &length),
              0);
    EXPECT_EQ(std::string(result), "");
    EXPECT_EQ(written, nullptr);
    lexiform_free(result);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Reads a large text with the address space capped just above what the process holds; 0 when the
// call reports 2 and hands out nothing.
int readWithMemoryCapped() {
    // Allocated before the process size is measured, so the cap already includes it and only the
    // call's own memory is squeezed.
    const std::string text(64 << 20, 'a');  // its UTF-16 form needs 128 MB more
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 20;
    std::fclose(statm);
    // The first statm field is the total mapped size in pages. The 16 MB of headroom leaves room
    // for small allocations but not for the 128 MB conversion buffer.
    const auto cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (16 << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 21;
    char* result = reinterpret_cast<char*>(1);
    std::size_t length = 99;
    const int status =
        lexiform_read_string(text.data(), text.size(), "k", 1, "a", 1, &result, &length);
    // Setup failures give 20 or 21 and a wrong outcome gives 10 plus the status, so the exit code
    // tells which step went wrong.
    return status == 2 && result == nullptr && length == 0 ? 0 : 10 + status;
}

// AddressSanitizer and ThreadSanitizer end the process on a failed allocation, so this runs in the
// plain build only.
TEST(CInterface, ReportsOutOfMemoryAsTwo) {
    // The death test runs the statement in a child process, so the lowered limit does not reach
    // the other tests. _Exit ends the child without running exit handlers under the cap.
    EXPECT_EXIT(std::_Exit(readWithMemoryCapped()), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(CInterface, ReportsVersion) {
    EXPECT_STREQ(lexiform_version(), "1.0.0");
}

}  // namespace
}  // namespace lexiform
