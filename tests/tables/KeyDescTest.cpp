#include <gtest/gtest.h>
#include "tables/KeyDesc.h"
TEST(KeyDesc, Placeholder) { KeyDesc k; EXPECT_EQ(k.SetKey(1), 2); }
