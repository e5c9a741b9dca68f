#include "core/TArray.h"

#include <gtest/gtest.h>

namespace {

TEST(TArray, AppendGrowsByItsStep) {
    TArray<int> a;
    EXPECT_EQ(a.capacity, 10u);
    for (int k = 0; k < 21; ++k)
        EXPECT_EQ(a.Append(k), k);
    EXPECT_EQ(a.count, 21u);
    EXPECT_EQ(a.capacity, 30u);
}

TEST(TArray, DuplicateRefusedReturnsLowerMinusOne) {
    TArray<unsigned int> a(taUnique, 10);
    unsigned int v = 7;
    EXPECT_EQ(a.Insert(0, &v, 1), 0);
    EXPECT_EQ(a.Insert(0, &v, 1), -1);
    EXPECT_EQ(a.lastError, taDuplicate);
    EXPECT_EQ(a.count, 1u);
}

}  // namespace
