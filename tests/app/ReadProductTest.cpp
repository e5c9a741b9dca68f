/*
 * Runs ReadProduct, CataloguePath and ParseVersion against small hand-written catalogues. The
 * fixture stores a root folder and a language in Settings and points the global CurrentProduct at
 * its own Product; a test writes PRODUCT.DAT, reads it, then checks the result, the Product's
 * lists and the system boxes shown. The result is 1 when a line was taken, 0 when none fits and -1
 * after an error, which also shows one box.
 */
#include "app/keshview/ReadProduct.h"

#include "core/Globals.h"
#include "platform/SystemError.h"
#include "tests/app/AppFixture.h"

#include <memory>

namespace {

class Catalogue : public ProgramDrive {
protected:
    void SetUp() override {
        ProgramDrive::SetUp();
        Settings.Store(ckRootDir, "C:\\PROG");
        Settings.Store(ckLanguage, "FR");
        CurrentProduct = product.get();
    }
    void TearDown() override {
        // The global is a plain pointer to an object the fixture owns, so it is cleared before
        // that object is destroyed and can't dangle into the next test.
        CurrentProduct = nullptr;
        ProgramDrive::TearDown();
    }

    int32_t Read(const std::string& lines) {
        // This relative path has to name the same folder as the ckRootDir stored in SetUp,
        // C:\PROG, or ReadProduct would not find the text just written.
        Write("PROG\\PRODUCT.DAT", lines);
        return ReadProduct();
    }
    std::string First(TArray<char*>& list) { return FirstText(list); }

    std::unique_ptr<Product> product = std::make_unique<Product>();
};

// Each half is hexadecimal and keeps only its high byte: 11A0 becomes 1100, 02FF becomes 0200, and
// joined they give 0x11000200. A missing half counts as 0, and a 0x prefix is accepted.
TEST(ParseVersion, HalvesLoseTheirLowByte) {
    struct Case {
        const char* text;
        uint32_t stamp;
    } cases[] = {
        {"1100:0200", 0x11000200}, {"11A0:02FF", 0x11000200}, {"1200:0200", 0x12000200},
        {"1100", 0x11000000},      {"", 0},                   {"0x1100:200", 0x11000200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseVersion(c.text), c.stamp) << c.text;
}

// Which line of a catalogue is taken, with the Language setting FR: the result and the title.
TEST_F(Catalogue, PicksTheFirstLineOfTheLanguageAndVersion) {
    struct Case {
        const char* name;
        const char* lines;
        int32_t result;
        const char* title;
    } cases[] = {
        {"only comments and empty lines", "# [A][B][C][D][1100:0200][F][G][FR]\n\n\r\n#\n", 0, ""},
        {"language matched without case", "[T][B][C][D][1100:0200][F][G][fr]\n", 1, "T"},
        {"a longer code is another language", "[T][B][C][D][1100:0200][F][G][FR2]\n", 0, ""},
        {"low bytes of the version ignored", "[T][B][C][D][11A0:02FF][F][G][FR]\n", 1, "T"},
        {"another major version", "[T][B][C][D][1200:0200][F][G][FR]\n", 0, ""},
        {"a version without its second half", "[T][B][C][D][1100][F][G][FR]\n", 0, ""},
        {"the first of two matching lines",
         "[GB][B][C][D][1100:0200][F][G][GB]\n[one][B][C][D][1100:0200][F][G][FR]\n"
         "[two][B][C][D][1100:0200][F][G][FR]\n",
         1, "one"},
        {"a later broken line is never read",
         "[one][B][C][D][1100:0200][F][G][FR]\n[][][][][1100:0200][][][FR]\n", 1, "one"},
        {"text outside the brackets is not read", "x[T]y[B] [C][D]  [1100:0200][F][G][FR]tail\n", 1, "T"},
        {"Windows line ends", "# made on Windows\r\n[T][B][C][D][1100:0200][F][G][FR]\r\n", 1, "T"},
        {"a last line without its line feed", "[T][B][C][D][1100:0200][F][G][FR]", 1, "T"},
    };
    for (const Case& c : cases) {
        // Boxes pile up across readings, so the list is emptied for each row; otherwise one
        // failing row would make the later ones fail too.
        SystemBoxesSeen().clear();
        EXPECT_EQ(Read(c.lines), c.result) << c.name;
        EXPECT_EQ(First(product->Title), c.title) << c.name;
        EXPECT_TRUE(SystemBoxesSeen().empty()) << c.name;
    }
}

TEST_F(Catalogue, FillsTheNineListsAndMapsTheDrive) {
    // The drive of the program path replaces the ? in the third field, so ?:\COURSE is expected as
    // D:\COURSE.
    platform::SetProgramPath("D:\\PROG\\KESH.EXE");
    ASSERT_EQ(Read("[T][X][?:\\COURSE][LOGO.BMP][1100:0200][six][Y][FR][nine]\n"), 1);
    EXPECT_EQ(First(product->Title), "T");
    EXPECT_EQ(First(product->Field2), "X");
    EXPECT_EQ(First(product->CourseDir), "D:\\COURSE");
    EXPECT_EQ(First(product->Picture), "LOGO.BMP");
    EXPECT_EQ(First(product->Version), "1100:0200");
    EXPECT_EQ(First(product->Field7), "Y");
    EXPECT_EQ(First(product->Language), "FR");
    ASSERT_EQ(product->Flag1.count, 1u);
    EXPECT_EQ(product->Flag1.Get(product->Flag1.lower), 1);
    ASSERT_EQ(product->Flag0.count, 1u);
    EXPECT_EQ(product->Flag0.Get(product->Flag0.lower), 0);

    // A second reading replaces the values instead of adding to them.
    ASSERT_EQ(Read("[U][X][C][P][1100:0200][six][Y][FR]\n"), 1);
    // A count of 1, not 2, shows the replacement. The line has eight fields, so a ninth is not
    // needed for success.
    EXPECT_EQ(product->Title.count, 1u);
    EXPECT_EQ(First(product->Title), "U");
}

TEST_F(Catalogue, AnEmptyFieldOfTheMatchingLineIsAnError) {
    // This good reading fills the lists first; only then do the zero counts at the end prove that
    // a failed reading empties them.
    ASSERT_EQ(Read("[T][X][C][D][1100:0200][F][G][FR]\n"), 1);
    EXPECT_EQ(Read("[T][][C][D][1100:0200][F][G][FR]\n"), -1);
    ASSERT_EQ(SystemBoxesSeen().size(), 1u);
    EXPECT_EQ(SystemBoxesSeen()[0].body, "C:\\PROG\\PRODUCT.DAT");
    EXPECT_EQ(SystemBoxesSeen()[0].caption, platform::SystemErrorText(19));
    EXPECT_EQ(product->Title.count, 0u);
    EXPECT_EQ(product->Flag1.count, 0u);
}

TEST_F(Catalogue, AMissingCatalogueShowsItsPath) {
    // The ? is resolved here as well: the box names drive C.
    Settings.Store(ckRootDir, "?:\\NOWHERE");
    EXPECT_EQ(ReadProduct(), -1);
    ASSERT_EQ(SystemBoxesSeen().size(), 1u);
    EXPECT_EQ(SystemBoxesSeen()[0].body, "C:\\NOWHERE\\PRODUCT.DAT");
    EXPECT_EQ(SystemBoxesSeen()[0].caption, platform::SystemErrorText(2));
}

TEST_F(Catalogue, AnEmptyRootDirMeansTheCurrentFolder) {
    char path[260];
    Settings.Store(ckRootDir, "");
    CataloguePath(path, sizeof path);
    EXPECT_STREQ(path, ".\\PRODUCT.DAT");
}

TEST_F(Catalogue, ALongFieldIsCut) {
    const std::string title(200, 'T');
    // The fields after the long one must still be found, since the version and the language decide
    // whether the line matches. The surplus 73 characters are therefore skipped, not taken as the
    // next field.
    ASSERT_EQ(Read("[" + title + "][X][C][D][1100:0200][F][G][FR]\n"), 1);
    EXPECT_EQ(First(product->Title), std::string(127, 'T'));
}

}  // namespace
