// The UI font: the installed sans whose widths come closest to the forms' design.

#include "platform/qt/UiFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

namespace {

TEST(UiFont, TheChosenFamilyIsTheInstalledSansClosestToTheDesign) {
    const QFont chosen = platform::ChooseUiFont();
    EXPECT_EQ(chosen.pointSize(), platform::kUiPointSize);
    EXPECT_EQ(QFontInfo(chosen).family(), chosen.family()) << "a family that is installed, not a stand-in";
    const double distance = platform::DesignMetricDistance(chosen);
    for (const char* other : {"DejaVu Sans", "DejaVu Sans Condensed", "Liberation Serif", "Liberation Mono"})
        if (QFontDatabase::hasFamily(other)) {
            EXPECT_LE(distance, platform::DesignMetricDistance(QFont(other))) << other;
        }

    // The metric-compatible stand-in of the design's widths, which the build installs.
    ASSERT_TRUE(QFontDatabase::hasFamily("Liberation Sans"));
    EXPECT_EQ(chosen.family(), "Liberation Sans");
    EXPECT_LT(distance, 0.02);
    // The desktop's usual sans draws the same texts far wider.
    EXPECT_GT(platform::DesignMetricDistance(QFont("DejaVu Sans")), 0.1);
}

TEST(UiFont, TheProgramsWindowsUseItAndTextsInTheDesignsFacesToo) {
    const QString chosen = platform::ChooseUiFont().family();
    EXPECT_EQ(QApplication::font().family(), chosen);
    EXPECT_EQ(QApplication::font().pointSize(), platform::kUiPointSize);
    // The message files' default format names MS Sans Serif.
    EXPECT_EQ(QFontInfo(QFont("MS Sans Serif", 8)).family(), chosen);
}

}  // namespace
