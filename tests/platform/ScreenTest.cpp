#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdlib>

// Without a display the test main gives every Qt test the same 1024x768 screen.
TEST(TestScreen, OffscreenScreenIs1024x768) {
    if (std::getenv("DISPLAY") || std::getenv("KESH_TEST_SCREEN"))
        GTEST_SKIP() << "a real or configured display is in use";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry().size(), QSize(1024, 768));
}
