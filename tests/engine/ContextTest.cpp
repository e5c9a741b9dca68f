/*
 * Saves the engine's state to a file of fixed-size records and checks what a restore makes of it.
 * Some tests run a script, save, reset and load again; others write the records themselves, to
 * bring in values or gaps that a script would not give. A saved file holds the background, the
 * panel and then the pictures in drawing order. Restoring rebuilds what hangs on a record, such as
 * menus, cursors and zooms, and for meters also consults the script that created them.
 */
#include "EngineFixture.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <cstring>

namespace {

uint32_t Le32(const std::string& b, size_t at) {
    // The cast to uint8_t keeps a byte of 0x80 or more from becoming negative and filling the
    // upper bits. Lowest byte first: BE 0D 00 00 is 0x0DBE = 3518.
    auto u = [&](size_t k) { return uint32_t(uint8_t(b[at + k])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

class ContextTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        WritePicture("P", 10, 10, kRed);
        WritePicture("Q", 10, 10, kBlue);
    }
    std::string Saved() { return testsupport::readFile(dir / "CTX/CTX001.001"); }
    bool Save() { return engine->SaveContext("C:\\CTX\\CTX001.001"); }
    bool Load() {
        // The reset drops the live objects first, so what a test finds afterwards comes from the
        // file. Tests that prepare the stage themselves call LoadContext directly.
        engine->Reset();
        return engine->LoadContext("C:\\CTX\\CTX001.001");
    }
    // Writes a context of the given records.
    void WriteRecords(const std::vector<Data>& records) {
        std::string bytes;
        for (const Data& d : records) {
            uint8_t b[kDataSize];
            EncodeData(d, b);
            // The length is given because a record is full of zero bytes, at which a plain string
            // append would stop.
            bytes.append(reinterpret_cast<char*>(b), kDataSize);
        }
        testsupport::writeFile(dir / "CTX/CTX001.001", bytes);
    }
    Data Picture(int id, const char* media, int x, int y) {
        Data d;
        d.id = id;
        d.kind = 2;
        // The path must fit the record's field with its closing zero; strcpy does not check.
        std::strcpy(d.mediaPath, media);
        d.x = x;
        d.y = y;
        d.height = d.width = 10;
        d.transparent = 0;  // the pictures have no masks
        return d;
    }
};

TEST_F(ContextTest, ABareStageSavesTheBackgroundAndThePanel) {
    ASSERT_TRUE(Save());
    std::string b = Saved();
    // Two records of 788 bytes, the background and then the panel. Offsets into the second are
    // written as 788 plus the field's own offset.
    ASSERT_EQ(b.size(), 1576u);
    // Worked out by hand: id, kind, mode -1, x, y, height, width, visible, done, colour.
    EXPECT_EQ(Le32(b, 0), 3518u);
    EXPECT_EQ(Le32(b, 4), 0u);
    EXPECT_EQ(Le32(b, 592), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(b, 784), 0x00FFFFFFu);
    EXPECT_EQ(b[717], 1);
    EXPECT_EQ(Le32(b, 788 + 0), 450u);
    EXPECT_EQ(Le32(b, 788 + 4), 1u);
    // The panel stands at x 10, y 150 and is 100 high and 300 wide; the height comes before the
    // width.
    EXPECT_EQ(Le32(b, 788 + 636), 10u);
    EXPECT_EQ(Le32(b, 788 + 640), 150u);
    EXPECT_EQ(Le32(b, 788 + 676), 100u);
    EXPECT_EQ(Le32(b, 788 + 680), 300u);
    EXPECT_EQ(b[788 + 780], 1);
    EXPECT_EQ(Le32(b, 788 + 784), 0u);
}

TEST_F(ContextTest, AnEmptyFileLeavesOnlyTheBaseObjectsAndIsReady) {
    testsupport::writeFile(dir / "CTX/CTX001.001", "");
    EXPECT_TRUE(Load());
    // The base objects exist in slot 0 of their classes without being listed in ids. A background
    // record that is read registers its id there.
    EXPECT_TRUE(engine->objects[0][0]);
    EXPECT_TRUE(engine->objects[1][0]);
    for (int c = 0; c < kClassCount; ++c) {
        EXPECT_EQ(engine->ids[c].count, 0u);
        EXPECT_EQ(engine->drawing[c].count, 0u);
    }
    EXPECT_EQ(host.ready, 1);
    // With nothing to animate the host is told at once that the stage is ready, and the timer
    // stays off.
    EXPECT_FALSE(engine->timer->isActive());
}

TEST_F(ContextTest, MissingAndUnwritableFilesAreTracedOnly) {
    StartTrace();
    EXPECT_FALSE(engine->LoadContext("C:\\CTX\\NONE"));
    // Writing a file below DIR makes DIR a folder, which cannot be opened for writing.
    testsupport::writeFile(dir / "CTX/DIR/x", "");
    EXPECT_FALSE(engine->SaveContext("C:\\CTX\\DIR"));
    std::vector<std::string> lines = TraceLines();
    ASSERT_GE(lines.size(), 2u);
    // rfind with position 0 asks whether the line starts with this text; the system's reason
    // behind it varies.
    EXPECT_EQ(lines[0].rfind("Cannot read C:\\CTX\\NONE: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Cannot write C:\\CTX\\DIR: ", 0), 0u) << lines[1];
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(host.ready, 0);
}

TEST_F(ContextTest, PicturesComeBackWhereTheyStoodWithTheirHintsCursorsAndMenus) {
    Write("MSG\\GB\\PUMP.MSG", "text Choose:Title\ntext Head\n+ Open:Q\n+ Close\n");
    Start("Bmp \"P\" 20 30 @7\nBmp \"Q\" 60 30 @8\nHint \"Pump\" @7\nSetCursor \"curs01\" @7\nTag \"PUMP\" @8\n"
          "Hide @8\nZoom 2.0 @7\nSetPosY 40 @450.1\nClear @7\nBmp \"P\" 20 30 @9");
    Ticks(11);
    ASSERT_TRUE(Save());
    // Background, panel and objects 8 and 9: the cleared 7 leaves no record.
    EXPECT_EQ(Saved().size(), 4u * kDataSize);
    engine->Reset();
    EXPECT_EQ(Pixel(25, 35), kRed);  // a reset leaves the stage as it is
    // The stage is wiped and the panel moved away, so that the pixels and positions found below
    // can only come from the restore. The count of ready calls starts again for the same reason.
    engine->SetStageSize(200, 100, 0xFFFFFF);
    panel->move(0, 0);
    host.ready = 0;
    ASSERT_TRUE(engine->LoadContext("C:\\CTX\\CTX001.001"));
    EXPECT_EQ(host.ready, 1);
    // Before saving, 9 sat in slot 0, freed by 7, and 8 in slot 1. Slots are given out anew in
    // file order, so slot numbers do not survive a save.
    EXPECT_EQ(List(engine->ids[ocBmp]), (std::vector<int>{8, 9}));  // in the order they were drawn
    EXPECT_EQ(Pixel(25, 35), kRed);
    EXPECT_EQ(Pixel(65, 35), kWhite);  // hidden
    EXPECT_EQ(panel->pos(), QPoint(10, 40));
    Sprite& nine = *Object(9);
    EXPECT_EQ(nine.imageControl->geometry(), QRect(20, 30, 10, 10));
    Sprite& eight = *Object(8);
    QList<QAction*> items = eight.imageControl->PopupMenu->actions();
    ASSERT_EQ(items.size(), 5);
    // A restored menu differs from one made by Tag: the captions keep their ':' parts, and the
    // first item is the bare tag. The choices still count from 1.
    EXPECT_EQ(items[0]->text(), "PUMP");
    EXPECT_EQ(items[1]->text(), "Choose:Title");
    EXPECT_EQ(items[3]->text(), "Open:Q");
    EXPECT_STREQ(eight.hint, "Choose");
    items[3]->trigger();
    EXPECT_EQ(eight.imageControl->Tag, 1);
    EXPECT_EQ(host.selects, 1);
}

TEST_F(ContextTest, RestoredHintsCursorsAndZoomsFollowTheirRecords) {
    Data d = Picture(7, "BMP\\P.BMP", 20, 30);
    d.cursor = 30;
    std::strcpy(d.hint, "Look");
    d.showHint = 0;
    // Only the height is set here. The picture is 10 high, so the factor is 30 / 10 = 3 and the
    // width comes back as 30; the zoom's path is taken from the picture itself.
    d.zoomHeight = 30;
    Data background;
    background.id = 3518;
    WriteRecords({background, d});
    ASSERT_TRUE(engine->LoadContext("C:\\CTX\\CTX001.001"));
    Sprite& s = *Object(7);
    EXPECT_EQ(s.cursor, 30);
    EXPECT_STREQ(s.hint, "Look");
    EXPECT_EQ(s.showHint, 0);
    EXPECT_STREQ(s.zoomPath, "BMP\\P.BMP");
    EXPECT_EQ(s.zoomHeight, 30);
    EXPECT_EQ(s.zoomWidth, 30);
    // Without this handler the zoom would be recorded but a press would not show it.
    EXPECT_TRUE(s.imageControl->OnMouseDown);
}

TEST_F(ContextTest, APictureThatIsGoneIsSkippedAndTheRestComesBack) {
    Data background;
    background.id = 3518;
    std::strcpy(background.mediaPath, "BMP\\GONE.BMP");
    background.colour = 0x123456;
    WriteRecords({background, Picture(7, "BMP\\P.BMP", 20, 30), Picture(8, "BMP\\GONE.BMP", 60, 30),
                  Picture(9, "BMP\\Q.BMP", 80, 30)});
    EXPECT_TRUE(engine->LoadContext("C:\\CTX\\CTX001.001"));
    // The skipped record leaves no gap: 9 moves up to slot 1.
    EXPECT_EQ(List(engine->ids[ocBmp]), (std::vector<int>{7, 9}));
    EXPECT_EQ(Pixel(25, 35), kRed);
    EXPECT_EQ(Pixel(85, 35), kBlue);
    EXPECT_EQ(host.ready, 1);
    EXPECT_TRUE(boxes.empty());  // shown only with the diagnostic option
    // The background keeps what it was, registered as the base object.
    EXPECT_EQ(List(engine->ids[ocBackground]), std::vector<int>{3518});
    EXPECT_STREQ(engine->objects[0][0]->mediaPath, "");
    // The record's colour is dropped together with its missing picture; nothing of it is applied
    // by halves.
    EXPECT_EQ(engine->objects[0][0]->colour, 0xFFFFFFu);
}

TEST_F(ContextTest, APictureThatCouldNotBeLoadedIsNotSaved) {
    // Two failures: object 7 never gets a picture, and the background is asked to load one that
    // does not exist.
    Start("Bmp \"GONE\" 0 0 @7\nBmp \"P\" 20 30 @8\nLoad \"GONE\" @3518.0");
    Ticks(4);
    ASSERT_TRUE(Save());
    // Background, panel and object 8; object 7 is left out.
    EXPECT_EQ(Saved().size(), 3u * kDataSize);
    EXPECT_EQ(Saved()[71], 0);  // the background without the picture it could not load
    // The script's own complaints are removed, so that the last check speaks of the restore alone.
    boxes.clear();
    ASSERT_TRUE(Load());
    EXPECT_EQ(List(engine->ids[ocBmp]), std::vector<int>{8});
    EXPECT_EQ(Pixel(25, 35), kRed);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ContextTest, RecordsOfNoClassAndTrailingBytesAreSkipped) {
    Data odd = Picture(7, "BMP\\P.BMP", 0, 0);
    // No class has the number 9, so the record is passed over and 8 takes the first slot.
    odd.kind = 9;
    WriteRecords({odd, Picture(8, "BMP\\P.BMP", 20, 0)});
    // 100 bytes are less than a record of 788, so they end the reading without making it fail.
    std::string bytes = testsupport::readFile(dir / "CTX/CTX001.001") + std::string(100, '\0');
    testsupport::writeFile(dir / "CTX/CTX001.001", bytes);
    ASSERT_TRUE(engine->LoadContext("C:\\CTX\\CTX001.001"));
    EXPECT_EQ(List(engine->ids[ocBmp]), std::vector<int>{8});
}

class MeterContextTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        WriteMeterDigits();
    }
};

TEST_F(MeterContextTest, ALinearMeterSavedHalfWayShowsItsTargetAtOnce) {
    // The meter is still on its way to 9 after the four ticks, so the file holds a value in
    // between.
    Start("Bmp \"M\" 100 0 @4\nMetrixLin 0.0 9.0 0 10 0 @4");
    Ticks(4);
    EXPECT_LT(Object(4)->value, 9.0f);
    ASSERT_TRUE(Save());
    host.ready = 0;
    // The record forgets its target: the restore finds it again in the creating script.
    std::string b = Saved();
    float zero = 0;
    // The meter is the third record, after background and panel, and its target lies 752 bytes in:
    // 2 * 788 + 752 = 2328. With 0 there, the 9 found after loading can only come from the script.
    b.replace(2 * kDataSize + 752, 4, reinterpret_cast<const char*>(&zero), 4);
    testsupport::writeFile(dir / "CTX/CTX001.001", b);
    ASSERT_TRUE(Load());
    Sprite& m = *Object(4);
    EXPECT_EQ(m.value, 9.0f);
    EXPECT_EQ(Pixel(101, 3), qRgb(180, 0, 0));
    EXPECT_TRUE(engine->timer->isActive());
    // The restored meter already shows its target but is still animated, so the host is not told
    // yet; the next tick takes it off the list.
    EXPECT_EQ(host.ready, 0);
    Ticks(1);
    EXPECT_EQ(engine->animated[ocBmp].count, 0u);
    EXPECT_TRUE(engine->reader->AtEnd());
}

TEST_F(MeterContextTest, ARandomMeterIsRestoredWithOrderedBounds) {
    Start("Bmp \"M\" 100 0 @4\nAlea 2.0 5.0 0 3 @4");
    Ticks(2);
    ASSERT_TRUE(Save());
    // The bounds are swapped and the period goes from 3 to 1. The period of 1 shows that the
    // script's present text wins over the record, and the bounds are put in order on the way.
    Script("S1", "Bmp \"M\" 100 0 @4\nAlea 5.0 2.0 0 1 @4");  // the script as it reads now
    ASSERT_TRUE(Load());
    Sprite& m = *Object(4);
    EXPECT_EQ(m.minimum, 2.0f);
    EXPECT_EQ(m.maximum, 5.0f);
    EXPECT_EQ(m.updatePeriod(), 1);
    EXPECT_TRUE(m.daemon);
    // A random meter has no end, so it stays on the list in slot 0 after loading.
    EXPECT_EQ(List(engine->animated[ocBmp]), std::vector<int>{0});
}

TEST_F(MeterContextTest, AMeterDefinedInsideALoopOrWithoutItsScriptKeepsItsRecord) {
    Start("Loop 1 :out\nBmp \"M\" 100 0 @4\nMetrixLin 0.0 7.0 0 0 0 @4\nEndLoop 0\nout:");
    Ticks(4);
    ASSERT_TRUE(Save());
    ASSERT_TRUE(Load());
    EXPECT_EQ(Object(4)->target, 7.0f);  // the replay skips the loop's body
    std::filesystem::remove(Course("WZK/S1"));
    // The same saved file is loaded again, now without the script. The missing script costs one
    // box, while the load succeeds with the recorded target.
    ASSERT_TRUE(Load());
    EXPECT_EQ(Object(4)->target, 7.0f);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].body, "File C:\\COURSE\\WZK\\S1 missing");
}

TEST_F(ContextTest, BlinksComeBackAsTheirPeriodSays) {
    Data off = Picture(7, "BMP\\P.BMP", 0, 0), on = Picture(8, "BMP\\P.BMP", 20, 0);
    off.mode = on.mode = scMask;
    // A blink with period 0 comes back as done and is hidden on the next tick. With period 3 it
    // goes on running; the saved counter of 2 is dropped for 0, so it is hidden only later, within
    // the four ticks made here.
    off.setBlinkPeriod(0);
    on.setBlinkPeriod(3);
    on.blinkCounter() = 2;
    WriteRecords({off, on});
    ASSERT_TRUE(engine->LoadContext("C:\\CTX\\CTX001.001"));
    EXPECT_TRUE(Object(7)->done);
    EXPECT_FALSE(Object(7)->daemon);
    EXPECT_FALSE(Object(8)->done);
    EXPECT_TRUE(Object(8)->daemon);
    EXPECT_EQ(Object(8)->blinkCounter(), 0);
    EXPECT_TRUE(engine->timer->isActive());
    Ticks(1);
    EXPECT_EQ(Object(7)->visible, 0);
    Ticks(3);
    EXPECT_EQ(Object(8)->visible, 0);
}

}  // namespace

namespace {

TEST_F(ContextTest, TheDiagnosticOptionShowsWhatCannotBeDrawnOrRestored) {
    OptionFlags |= ofDiagnostic;
    Data maskless = Picture(7, "BMP\\P.BMP", 0, 0);
    // No mask was written for P, so a transparent picture cannot be drawn from it.
    maskless.transparent = 1;
    std::strcpy(maskless.tag, "PUMP");
    Write("MSG\\GB\\PUMP.MSG", "text Choose\ntext Head\n+ Open\n");
    WriteRecords({maskless, Picture(8, "BMP\\GONE.BMP", 0, 0)});
    // Starts as true so that the check at the end also proves that the handler ran.
    bool timerInBox = true;
    std::vector<std::string> texts;
    onBox = [&](QDialog& box) {
        timerInBox = engine->timer->isActive();
        // QMessageBox gives the label with its text this object name.
        if (auto* label = box.findChild<QLabel*>("qt_msgbox_label"))
            texts.push_back(platform::FromQString(label->text()));
    };
    EXPECT_TRUE(engine->LoadContext("C:\\CTX\\CTX001.001"));
    // The missing picture is the second record and yet comes first: the records are read before
    // anything is drawn.
    ASSERT_EQ(texts.size(), 2u);  // the picture that is gone, then the one without a mask
    EXPECT_EQ(texts[0].rfind("Cannot read BMP\\GONE.BMP: ", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1], "No mask  P");
    // Under this option the menu's first item, the tag, is shown; otherwise it is hidden.
    EXPECT_TRUE(Object(7)->imageControl->PopupMenu->actions()[0]->isVisible());
    // The timer is started by hand, so that finding it stopped inside the third box shows that the
    // engine halts it while a box is open.
    engine->timer->start();
    Ticks(1);
    EXPECT_EQ(texts.size(), 3u);  // again on every tick that would draw it
    EXPECT_FALSE(timerInBox);
}

}  // namespace

namespace {

TEST_F(ContextTest, AFrameAnimationComesBackWithItsFrames) {
    WritePicture("F#00", 10, 10, kGreen);
    WritePicture("F#01", 10, 10, kBlack);
    Start("Bmp \"P\" 0 0 @7\nMask \"F\" 1 @7");
    Ticks(2);
    ASSERT_TRUE(Save());
    ASSERT_TRUE(Load());
    Sprite& s = *Object(7);
    // For a frame animation zoomPath holds the common name of the frames; the numbered files F#00
    // and F#01 are read again from it.
    EXPECT_STREQ(s.zoomPath, "BMP\\F.BMP");
    EXPECT_TRUE(s.digitBitmaps[1]);
    EXPECT_TRUE(s.daemon);
    std::vector<QRgb> colours;
    for (int k = 0; k < 4; ++k) {
        Ticks(1);
        colours.push_back(Pixel(5, 5));
    }
    // The first tick still shows P, then the first frame stays for two ticks before the second
    // follows.
    EXPECT_EQ(colours, (std::vector<QRgb>{kRed, kGreen, kGreen, kBlack}));
}

}  // namespace
