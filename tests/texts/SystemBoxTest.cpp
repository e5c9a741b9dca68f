/*
 * System errors go through the fixture's recording handler, so each call leaves one entry with
 * text, caption and icon to compare.
 */
#include "MessageFixture.h"

#include "core/BFile.h"

#include <cerrno>

using SystemBox = MessageFiles;

TEST_F(SystemBox, SystemErrorShowsTheDescriptionAsCaption) {
    TBFile missing(new ioBFile, "C:\\PROG\\NO\\SUCH.DAT", bfMustExist | bfBinary, 64);
    ASSERT_FALSE(missing.opened);
    // Set just before the call, since -1 takes the code from errno and earlier calls may change
    // it.
    errno = ENOENT;
    ShowSystemError("C:\\PROG\\NO\\SUCH.DAT", -1);
    ShowSystemError("fixed text", 13);
    ShowSystemError("unknown", 777777);
    ASSERT_EQ(RecordedBoxes().size(), 3u);
    EXPECT_EQ(RecordedBoxes()[0].body, "C:\\PROG\\NO\\SUCH.DAT");
    EXPECT_EQ(RecordedBoxes()[0].caption, "The file cannot be found.");
    EXPECT_EQ(RecordedBoxes()[0].icon, sbError);
    EXPECT_EQ(RecordedBoxes()[1].caption, "The data is invalid.");
    EXPECT_EQ(RecordedBoxes()[2].caption, "Error");  // the system's default title
}
