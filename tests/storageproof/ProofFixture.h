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
// What a change of one record cut short may leave without a journal: beyond lost space, only
// index entries that do not agree with the data file about live records (an entry missing,
// left twice, or holding the key from before a rewrite). Nothing that loses a record at the
// next write or spreads: no live record listed free, no node with two owners or beyond the
// last, no entry of a deleted slot.
inline ::testing::AssertionResult TableKeepsEveryRecord(const std::string& base) {
    ischeck::CheckResult result = ischeck::CheckTable(base);
    for (const ischeck::Finding& f : result.findings) {
        if (ischeck::IsLeak(f.kind) || f.kind == ischeck::fkMissingEntry ||
            f.kind == ischeck::fkRepeatedEntry || f.kind == ischeck::fkEntryKey)
            continue;
        return ::testing::AssertionFailure() << result.report();
    }
    if (result.findingsDropped) return ::testing::AssertionFailure() << result.report();
    return ::testing::AssertionSuccess();
}

}  // namespace proof
