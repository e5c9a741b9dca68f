#pragma once
// Shared pieces of the proof tests: tables in a temporary folder, the independent checker, and
// the byte images of a table's files.

#include <gtest/gtest.h>

#include <string>

#include "tests/storage/StorageFixture.h"
#include "tools/ischeck/IsCheck.h"

namespace proof {

// The bytes of a table's index and data files, to see that a refused call changed nothing.
struct TableBytes {
    std::string idx, dat;
    bool operator==(const TableBytes&) const = default;
};

inline TableBytes ReadTable(const std::string& base) {
    return {testsupport::readFile(base + ".idx"), testsupport::readFile(base + ".dat")};
}

// The checker's verdict on a table; its report when it finds anything.
inline ::testing::AssertionResult TableIsClean(const std::string& base) {
    ischeck::CheckResult result = ischeck::CheckTable(base);
    if (result.clean()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.report();
}
// No finding beyond lost space.
inline ::testing::AssertionResult TableIsSound(const std::string& base) {
    ischeck::CheckResult result = ischeck::CheckTable(base);
    if (result.sound()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.report();
}

}  // namespace proof
