// Names for the scratch databases of the running test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace varnel::testing {

/// `prefix`, a hash of the running test's full name, this process's id, then `suffix`: a name
/// that no other test uses, nor the same test run at once by another binary (the Linux and the
/// Windows programs' runs of one test source share the sandbox server). Letters, digits and _
/// when `prefix` and `suffix` are; 43 characters beside them at the most.
inline std::string testDatabaseName(std::string_view prefix, std::string_view suffix = {}) {
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::string fullName = std::string(test.test_suite_name()) + "." + test.name();
    char unique[48];
    std::snprintf(unique, sizeof unique, "_%016zx_%ld", std::hash<std::string>{}(fullName),
                  static_cast<long>(::getpid()));
    return std::string(prefix) + unique + std::string(suffix);
}

}  // namespace varnel::testing
