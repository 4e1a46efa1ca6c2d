// The documented read and write examples, in ASCII so that both interfaces can share them.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace lexiform::testing {

struct ReadExample {
    std::string_view input, key, section, value;
};

inline constexpr ReadExample kReadExamples[] = {
    {"[a]\r\nk=1\r\n[b]\r\nk=2", "k", "b", "2"},
    {"[a]\r\nk=1\r\n[b]\r\nk=2", "k", "a", "1"},
    {"[a]\r\nk=1", "k", "a", "1"},
    {"[a]\r\nx=1\r\n[b]\r\nk=2", "k", "a", "2"},
    {"[a]\r\nk=\r\nm=2", "k", "a", ""},
    {"[a]\r\nK=1", "k", "a", ""},
    {"[A]\r\nk=1", "k", "a", ""},
    {"[a]\r\nk = 1", "k", "a", ""},
    {"k=0\r\n[a]\r\nx=1", "k", "a", ""},
    {"[a]\r\nk=1\r\nk=2", "k", "a", "1"},
    {"[a]\r\nk=a=b", "k", "a", "a=b"},
    {"[a]\r\nmykey=5\r\nkey=7", "key", "a", "5"},
    {"[a]\r\nkeyboard=1\r\nkey=2", "key", "a", "oard=1"},
    {"[a]\nk=1\nm=2", "k", "a", "1\nm=2"},
};

struct ModExample {
    std::string_view current, newContent, key, section, returned;
    // The text written back into the caller's current text; nullopt when it is left unwritten.
    std::optional<std::string_view> written;
};

inline constexpr ModExample kModExamples[] = {
    {"", "v", "k", "a", "\r\n[a]\r\nk=v", "\r\n[a]\r\nk=v"},
    {"", "", "k", "a", "", std::nullopt},
    {"[a]\r\nk=1", "v", "m", "b", "[a]\r\nk=1\r\n[b]\r\nm=v", "[a]\r\nk=1\r\n[b]\r\nm=v"},
    {"[a]\r\nk=1\r\n", "v", "m", "b", "[a]\r\nk=1\r\n[b]\r\nm=v", "[a]\r\nk=1\r\n\r\n[b]\r\nm=v"},
    {"[a]\r\nk=1\r\n[b]\r\nx=2", "9", "k", "a", "[a]\r\nk=9\r\n[b]\r\nx=2",
     "[a]\r\nk=9\r\n[b]\r\nx=2"},
    {"[a]\r\nk=1\r\n[b]\r\nx=2", "", "k", "a", "[a]\r\n[b]\r\nx=2", "[a]\r\n\r\n[b]\r\nx=2"},
    {"[a]\r\nx=2\r\nk=1", "", "k", "a", "[a]\r\nx=2\r\n", "[a]\r\nx=2\r\n"},
    {"[a]\r\nk=\r\nm=2", "5", "k", "a", "[a]\r\nk=5\r\nm=2", "[a]\r\nk=5\r\nm=2"},
    {"[a]\r\nk=1\r\n[b]\r\nx=2", "v", "m", "a", "[a]\r\nk=1\r\nm=v\r\n[b]\r\nx=2",
     "[a]\r\nk=1\r\nm=v\r\n[b]\r\nx=2"},
    {"[a]\r\nk=1\r\n\r\n[b]\r\nx=2", "v", "m", "a", "[a]\r\nk=1\r\nm=v\r\n[b]\r\nx=2",
     "[a]\r\nk=1\r\n\r\nm=v\r\n[b]\r\nx=2"},
    {"[a]\r\nk=1\r\n\r\n\r\n\r\n[b]", "v", "m", "a", "[a]\r\nk=1\r\nm=v\r\n\r\n[b]",
     "[a]\r\nk=1\r\n\r\nm=v\r\n\r\n\r\n[b]"},
    // Three line breaks inside the section no longer make the set a silent no-op: the new line
    // goes behind the section's last line like everywhere else.
    {"[a]\r\nk=1\r\n\r\n\r\nn=3\r\n[b]", "v", "m", "a", "[a]\r\nk=1\r\n\r\nn=3\r\nm=v\r\n[b]",
     "[a]\r\nk=1\r\n\r\n\r\nn=3\r\nm=v\r\n[b]"},
    {"[a]\r\nk=1\r\n[b]\r\nx=2", "", "m", "a", "[a]\r\nk=1\r\n[b]\r\nx=2", std::nullopt},
    {"[a]\r\nk=1\r\n\r\n\r\n[b]", "9", "k", "a", "[a]\r\nk=9\r\n\r\n[b]",
     "[a]\r\nk=9\r\n\r\n\r\n[b]"},
};

// Test names show the texts with line breaks as "|" and CR or LF alone as "<CR>" or "<LF>".
inline void printText(std::string_view text, std::ostream* out) {
    *out << '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "\r\n") {
            *out << '|';
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            *out << (text[i] == '\r' ? "<CR>" : "<LF>");
        } else {
            *out << text[i];
        }
    }
    *out << '"';
}

inline void PrintTo(const ReadExample& row, std::ostream* out) {
    for (const auto text : {row.input, row.key, row.section}) printText(text, out), *out << ' ';
}

inline void PrintTo(const ModExample& row, std::ostream* out) {
    for (const auto text : {row.current, row.newContent, row.key, row.section}) {
        printText(text, out), *out << ' ';
    }
}

}  // namespace lexiform::testing
