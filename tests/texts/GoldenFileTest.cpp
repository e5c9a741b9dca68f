/*
 * The course kit, fed the text source, must produce exactly the bytes written out by hand.
 */
#include "GoldenMessageFile.h"
#include "tools/msgkit/MessageKit.h"

#include <gtest/gtest.h>

TEST(GoldenFile, CourseKitWritesTheSameBytes) {
    msgkit::MessageSource source;
    std::string error;
    ASSERT_TRUE(msgkit::ParseMessageSource(golden::kSource, source, error)) << error;
    EXPECT_EQ(msgkit::BuildMessageFile(source), golden::Bytes());
}
