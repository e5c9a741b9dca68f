// The stage's pixels against a plain computation: pictures and masks of odd sizes, partly or
// wholly off the stage, drawn over a patterned background; and the stage image showing the
// engine's canvas after every tick of moving and blinking pictures.

#include "EngineFixture.h"

#include <QTimer>

#include <utility>

namespace {

// A colour of every bit pattern, so that a raster operation on the wrong bits shows.
QRgb Noise(int x, int y, int seed) {
    uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return 0xFF000000u | (v & 0xFFFFFFu);
}

class StageRasterTest : public EngineTest {
protected:
    void WriteNoise(const std::string& name, int width, int height, int seed) const {
        QImage picture(width, height, QImage::Format_RGB32);
        for (int yy = 0; yy < height; ++yy)
            for (int xx = 0; xx < width; ++xx)
                picture.setPixel(xx, yy, Noise(xx, yy, seed));
        std::filesystem::create_directories(std::filesystem::path(Native("BMP\\" + name + ".BMP")).parent_path());
        ASSERT_TRUE(picture.save(QString::fromStdString(Native("BMP\\" + name + ".BMP")), "BMP"));
    }
    QImage Shown() const { return image->Picture().toImage().convertToFormat(QImage::Format_RGB32); }
    // The first pixel where two stage images differ, or "" when they are the same.
    static std::string Difference(const QImage& seen, const QImage& wanted) {
        if (seen.size() != wanted.size())
            return "sizes differ";
        for (int yy = 0; yy < wanted.height(); ++yy)
            for (int xx = 0; xx < wanted.width(); ++xx)
                if ((seen.pixel(xx, yy) | 0xFF000000u) != (wanted.pixel(xx, yy) | 0xFF000000u))
                    return "at " + std::to_string(xx) + "," + std::to_string(yy);
        return "";
    }
};

// One picture's draw, pixel by pixel: the rectangle (x, y, width, height) of the stage from the
// bitmap's top left, each pixel only where it lies on both the stage and the bitmap.
void Reference(QImage& stage, const Sprite& s, const QImage& bitmap, int op) {
    for (int row = 0; row < s.height; ++row)
        for (int col = 0; col < s.width; ++col) {
            int tx = s.x + col, ty = s.y + row;
            if (tx < 0 || ty < 0 || tx >= stage.width() || ty >= stage.height() || col >= bitmap.width() ||
                row >= bitmap.height())
                continue;
            QRgb under = stage.pixel(tx, ty), over = bitmap.pixel(col, row);
            QRgb out = op == 0 ? over : op == 1 ? (under & over) : (under | over);
            stage.setPixel(tx, ty, out | 0xFF000000u);
        }
}

TEST_F(StageRasterTest, MaskedAndOpaquePicturesMatchAPixelByPixelRaster) {
    WriteNoise("BG", 200, 100, 1);
    struct Case {
        const char* name;
        int width, height;      // the picture
        int maskWidth, maskHeight;  // 0: opaque
        int x, y;
    } const cases[] = {
        {"A", 13, 9, 0, 0, -5, -3},      // opaque over the top left corner
        {"B", 13, 11, 13, 11, 191, 93},  // through its mask over the bottom right corner
        {"C", 7, 5, 4, 3, 40, 20},       // a mask smaller than its picture
        {"D", 1, 17, 3, 20, 60, -8},     // one column, a mask larger than its picture
        {"E", 21, 9, 21, 9, -20, 50},    // one column left on the stage
        {"F", 15, 15, 15, 15, 210, 10},  // wholly off the stage
        {"G", 30, 8, 0, 0, 37, 23},      // opaque, over the bottom of C
        {"H", 33, 7, 33, 7, 30, 21},     // masked, over G and C
        {"I", 9, 7, 5, 4, -2, 60},       // a smaller mask, off the left edge
    };
    std::string script = "Load \"BG\" @3518.0\n";
    int id = 1, seed = 10;
    for (const Case& c : cases) {
        WriteNoise(c.name, c.width, c.height, seed++);
        if (c.maskWidth)
            WriteNoise(std::string("MASK\\") + c.name, c.maskWidth, c.maskHeight, seed++);
        script += "Bmp \"" + std::string(c.name) + "\" 0 0 @" + std::to_string(id) + "\nSetPos " + std::to_string(c.x) +
                  " " + std::to_string(c.y) + " @" + std::to_string(id) + "\n";
        ++id;
    }
    Start(script);
    Ticks(2 * int(std::size(cases)) + 2);

    QImage wanted = engine->WorkingBitmap()->copy();
    for (id = 1; id <= int(std::size(cases)); ++id) {
        const Sprite& s = *Object(id);
        ASSERT_EQ(s.transparent, cases[id - 1].maskWidth ? 1 : 0) << cases[id - 1].name;
        ASSERT_EQ(s.x, cases[id - 1].x) << cases[id - 1].name;
        if (s.transparent) {
            Reference(wanted, s, *s.maskBitmap, 1);
            Reference(wanted, s, *s.imageBitmap, 2);
        } else {
            Reference(wanted, s, *s.imageBitmap, 0);
        }
    }
    EXPECT_EQ(Difference(Shown(), wanted), "");
}

TEST_F(StageRasterTest, TheStageShowsTheCanvasAfterEveryTick) {
    WriteNoise("BG", 200, 100, 1);
    WriteNoise("P", 17, 9, 2);
    WriteNoise("Q", 9, 13, 3);
    WriteNoise("MASK\\Q", 9, 13, 4);
    WriteNoise("F#00", 17, 9, 5);
    WriteNoise("F#01", 17, 9, 6);
    Start("Load \"BG\" @3518.0\nBmp \"P\" 190 10 @1\nBmp \"Q\" 10 90 @2\nBmp \"P\" 100 40 @3\nMask 1 @3\n"
          "Mask \"F\" 2 @1\nMoveTo -12 -6 7 @2\nMoveTo 180 95 9 @2\nHide @3\nClear @1\n");
    for (int tick = 0; tick < 60; ++tick) {
        engine->OnTick();
        ASSERT_EQ(Difference(Shown(), std::as_const(*engine).Canvas()), "") << "tick " << tick;
    }
    EXPECT_TRUE(engine->IsFinished());
}


// The stage as it should stand: its colour, the background picture at the top left and one
// picture's rectangle, each clipped to the stage.
QImage Expected(QSize stage, QRgb colour, const QImage& background, QRect picture, QRgb pictureColour) {
    QImage wanted(stage, QImage::Format_RGB32);
    wanted.fill(colour);
    for (int yy = 0; yy < background.height() && yy < stage.height(); ++yy)
        for (int xx = 0; xx < background.width() && xx < stage.width(); ++xx)
            wanted.setPixel(xx, yy, background.pixel(xx, yy));
    for (int yy = picture.top(); yy <= picture.bottom(); ++yy)
        for (int xx = picture.left(); xx <= picture.right(); ++xx)
            if (wanted.rect().contains(xx, yy))
                wanted.setPixel(xx, yy, pictureColour);
    return wanted;
}

TEST_F(StageRasterTest, ABackgroundSmallerThanTheStageLeavesNoTrails) {
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    WriteNoise("BG", 50, 30, 1);
    WritePicture("B", 4, 4, kRed);
    QImage background(QString::fromStdString(Native("BMP\\BG.BMP")));
    struct Case {
        const char* script;  // the ball is object 7, the background is loaded first
        QRect ball;          // where it stands at the end; empty: nowhere
    } const cases[] = {
        {"Bmp \"B\" 60 40 @7\nMoveTo 150 60 5 @7", QRect(150, 60, 4, 4)},
        {"Bmp \"B\" 20 10 @7\nMoveTo 120 10 5 @7", QRect(120, 10, 4, 4)},  // out of the picture
        {"Bmp \"B\" 120 40 @7\nMoveTo 20 10 5 @7", QRect(20, 10, 4, 4)},   // into it
        {"Bmp \"B\" 60 40 @7\nHide @7", QRect()},
        {"Bmp \"B\" 60 40 @7\nClear @7", QRect()},
        {"Bmp \"B\" 60 40 @7\nSetPos 100 50 @7", QRect(100, 50, 4, 4)},
        {"Bmp \"B\" 60 40 @7\nLoad \"B\" 100 50 @7", QRect(100, 50, 4, 4)},
        {"Bmp \"B\" 60 40 @7\nSize 8 8 @7\nRestore @7", QRect(60, 40, 4, 4)},
    };
    for (const Case& c : cases) {
        engine->Reset();
        engine->SetStageSize(200, 100, 0x808080);
        Start(std::string("Load \"BG\" @3518.0\n") + c.script);
        Ticks(40);
        EXPECT_EQ(Difference(Shown(), Expected(QSize(200, 100), grey, background, c.ball, kRed)), "") << c.script;
        EXPECT_EQ(engine->WorkingBitmap()->size(), QSize(200, 100)) << c.script;
    }
}

TEST_F(StageRasterTest, ABlinkEndedInItsHiddenHalfLeavesThePictureShown) {
    WritePicture("P", 10, 10, kRed);
    // A 20x20 picture at (50, 40) (its size before: 10x10) blinks every third tick; the command
    // comes on the sixth tick, while the picture is hidden.
    const std::string before = "Bmp \"P\" 50 40 @7\nSize 20 20 @7\nMask 2 @7\nIdent \"a\" @7\nIdent \"b\" @7\n";
    struct Case {
        const char* command;
        QRect picture;  // where the picture stands at the end
    } const cases[] = {
        {"SetPos 60 30 @7", QRect(60, 30, 20, 20)},
        {"SetPosX 60 @7", QRect(60, 40, 20, 20)},
        {"SetPosY 30 @7", QRect(50, 30, 20, 20)},
        {"MoveTo 60 30 0 @7", QRect(60, 30, 20, 20)},
        {"MoveTo 60 30 5 @7", QRect(60, 30, 20, 20)},
        {"MoveX 60 5 @7", QRect(60, 40, 20, 20)},
        {"MoveY 30 5 @7", QRect(50, 30, 20, 20)},
        {"Height 30 5 @7", QRect(50, 40, 20, 30)},
        {"Width 30 5 @7", QRect(50, 40, 30, 20)},
        {"Flat 30 5 @7", QRect(50, 30, 20, 30)},
        {"Narrow 30 5 @7", QRect(40, 40, 30, 20)},
        {"Height 30 0 @7", QRect(50, 40, 20, 30)},
        {"SetFlat 30 @7", QRect(50, 30, 20, 30)},
        {"SetNarrow 30 @7", QRect(40, 40, 30, 20)},
        {"Size 30 30 @7", QRect(50, 40, 30, 30)},
        {"Trunc 30 30 @7", QRect(40, 30, 30, 30)},
        {"Restore @7", QRect(50, 40, 10, 10)},
        {"MetrixLin 0.0 10.0 0 0 0 @7", QRect(50, 40, 20, 20)},
        {"AleaTerminate @7", QRect(50, 40, 20, 20)},
    };
    for (const Case& c : cases) {
        engine->Reset();
        engine->SetStageSize(200, 100, 0xFFFFFF);
        host.ready = 0;
        Start(before + c.command);
        Ticks(5);
        ASSERT_EQ(Object(7)->visible, 0) << c.command;  // the hidden half
        Ticks(40);
        EXPECT_EQ(Object(7)->visible, 1) << c.command;
        EXPECT_EQ(Difference(Shown(), Expected(QSize(200, 100), kWhite, QImage(), c.picture, kRed)), "") << c.command;
        EXPECT_EQ(engine->animated[ocBmp].count, 0u) << c.command;
        EXPECT_EQ(host.ready, 1) << c.command;
        EXPECT_FALSE(engine->timer->isActive()) << c.command;
    }
}
}  // namespace
