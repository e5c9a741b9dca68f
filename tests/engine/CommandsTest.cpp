#include "EngineFixture.h"

#include <QAction>
#include <QMenu>
#include <QSlider>
#include <QTest>

namespace {

class CommandsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The two differ in size as well as colour, so that exchanging one for the other also
        // shows in an object's width.
        WritePicture("P", 10, 10, kRed);
        WritePicture("Q", 6, 4, kBlue);
    }
    void RunAll(const std::string& script, int ticks = 0) {
        Start(script);
        // With ticks at 0 each line gets one: the last line has no newline, hence the 1 added to
        // the count. A test passes fewer to stop in the middle of its script.
        int n = ticks ? ticks : 1 + int(std::count(script.begin(), script.end(), '\n'));
        Ticks(n);
    }
};

TEST_F(CommandsTest, ClearedSlotsAreTakenAgainAndIdsAreUnique) {
    // Object 7 takes slot 0 and 8 takes slot 1; clearing 7 frees slot 0 for 9. The second @9 is
    // refused with a box. An unknown id is passed over in silence by Clear but reported by Hide.
    RunAll("Bmp \"P\" 0 0 @7\nBmp \"P\" 0 0 @8\nClear @7\nBmp \"P\" 0 0 @9\nBmp \"P\" 0 0 @9\nClear @50\nHide @50");
    EXPECT_EQ(List(engine->ids[ocBmp]), (std::vector<int>{9, 8}));
    // The drawing list holds slot numbers, not ids, in drawing order: 8 in slot 1 was there before
    // 9 in slot 0.
    EXPECT_EQ(List(engine->drawing[ocBmp]), (std::vector<int>{1, 0}));
    EXPECT_EQ(boxes, (std::vector<std::string>{"Id P 9 exists (Bmp in S1 line 0)",
                                               "Object 50 not found (Hide in S1 line 0)"}));
    EXPECT_STREQ(Object(9)->scriptName, "S1");
}

TEST_F(CommandsTest, AClassHoldsAHundredObjects) {
    std::string script;
    for (int id = 1; id <= 101; ++id)
        script += "Bmp \"P\" 0 0 @" + std::to_string(id) + "\n";
    // Of the 101 objects the last is refused. Clearing @1 then leaves one gap, which @200 must
    // fill for the count to be 100 again.
    script += "Numline 7\nClear @1\nBmp \"P\" 0 0 @200";
    RunAll(script);
    EXPECT_EQ(boxes, std::vector<std::string>{"Class full 100 (Bmp in S1 line 0)"});
    EXPECT_EQ(engine->ids[ocBmp].count, 100u);
    EXPECT_EQ(engine->drawing[ocBmp].count, 100u);
    EXPECT_EQ(engine->ids[ocBmp].Get(0), 200);  // the freed slot serves again
}

TEST_F(CommandsTest, AMissingPictureIsReportedAndItsObjectStays) {
    Settings.Store(ckLanguage, "GB");
    // %LANG% becomes the stored language, as the path in the box shows. The object is registered
    // even without a picture, so the Load on the next line still finds @7 and fails only for its
    // own file.
    RunAll("Bmp \"%LANG%\\NOPE\" 0 0 @7\nLoad \"ALSO\" @7");
    EXPECT_EQ(boxes, (std::vector<std::string>{"Media BMP\\GB\\NOPE.BMP missing", "Media BMP\\ALSO.BMP missing"}));
    ASSERT_TRUE(Object(7));
    EXPECT_EQ(Object(7)->imageControl, nullptr);
}

TEST_F(CommandsTest, LoadColorOpaqueAndSaveChangeThePicture) {
    WriteHalves("H", 10, 10, kBlue, kBlack);
    WriteHalves("MASK\\H", 10, 10, kBlack, kWhite);
    // The stage is green so that a see-through pixel can be told from the picture's black. Pixel
    // (8, 5) lies in the black half, where the mask is white: black when opaque, green when
    // transparent.
    engine->SetStageSize(200, 100, 0x00FF00);
    RunAll("Bmp \"H\" 0 0 @7\nSetOpaque @7\nSetTransparent @7\nLoad \"Q\" 50 50 @7\nColor RED @7\n"
           "SaveToFile \"SAVED\" @7\nLoad \"P\" @7\nUpdate @7",
           2);
    EXPECT_EQ(Pixel(8, 5), kBlack);  // opaque: the black of the picture shows
    Ticks(1);
    EXPECT_EQ(Pixel(8, 5), kGreen);
    Ticks(1);
    EXPECT_EQ(Object(7)->x, 50);
    EXPECT_EQ(Object(7)->width, 6);
    EXPECT_EQ(Pixel(8, 5), kGreen);  // erased where it stood
    EXPECT_EQ(Pixel(52, 52), kBlue);
    // This tick runs Color, which paints the blue Q red in memory. The file saved on the next tick
    // must hold that red, not the blue of Q's own file.
    Ticks(1);
    EXPECT_EQ(Pixel(52, 52), kRed);
    Ticks(1);
    QImage saved(QString::fromStdString(Native("BMP\\SAVED.BMP")));
    ASSERT_FALSE(saved.isNull());
    // The alpha bits are set by hand so that only the colour is compared.
    EXPECT_EQ(saved.pixel(1, 1) | 0xFF000000u, kRed);
    // Load without coordinates and Update: the new picture stays at 50, 50 and brings its own
    // width of 10.
    Ticks(2);
    EXPECT_EQ(Pixel(52, 52), kRed);
    EXPECT_EQ(Object(7)->width, 10);
    EXPECT_STREQ(Object(7)->mediaPath, "BMP\\P.BMP");
}

TEST_F(CommandsTest, IdentHintCursorAndTheirLimits) {
    RunAll("Bmp \"P\" 0 0 @7\nIdent \"123456789012345678901234\" @7\nHint \"A rather long hint text here\" @7\n"
           "HideHint @7\nSetCursor \"curs50\" @7\nSetCursor \"curs99\" @7\nSetCursor \"CROSS\" @7\n"
           "SetCursor \"whatever\" @7");
    Sprite& s = *Object(7);
    // The record keeps 20 characters of an ident or a hint and cuts the rest, while the control
    // holds the full hint. HideHint empties the tool tip but leaves both texts.
    EXPECT_STREQ(s.ident, "12345678901234567890");
    EXPECT_STREQ(s.hint, "A rather long hint t");
    EXPECT_EQ(s.imageControl->HintText, "A rather long hint text here");
    EXPECT_EQ(s.showHint, 0);
    EXPECT_TRUE(s.imageControl->toolTip().isEmpty());
    EXPECT_EQ(s.cursor, -3);
    EXPECT_EQ(s.imageControl->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Class full 50 (SetCursor in S1 line 0)",
                                               "Class full 50 (SetCursor in S1 line 0)"}));
    // Called on the sprite itself, curs50 is accepted as cursor 79. That is the highest number: 80
    // is refused and the old cursor stays.
    EXPECT_TRUE(s.SetCursorName("curs50"));
    EXPECT_EQ(s.cursor, 79);
    EXPECT_FALSE(s.SetCursor(80));
    EXPECT_EQ(s.cursor, 79);
}

TEST_F(CommandsTest, TagBuildsTheChoiceMenuAndAChoiceTellsTheWindow) {
    // The title's part before the ':' becomes the caption and the hint, the part after it joins
    // the tag in the hidden first item. The lines with '+' become choices; "text Head" and the
    // text after the choices give no item.
    Write("MSG\\GB\\PUMP.MSG", "text Choose:Title\ntext Head\n+ Open:Q\n+ Close\ntext unused\n");
    RunAll("Bmp \"P\" 0 0 @7\nTag \"PUMP\" @7\nBmp \"P\" 20 0 @8\nTag \"NONE\" @8");
    Sprite& s = *Object(7);
    EXPECT_STREQ(s.tag, "PUMP");
    EXPECT_STREQ(s.hint, "Choose");
    QList<QAction*> items = s.imageControl->PopupMenu->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), "PUMP:Title");
    EXPECT_FALSE(items[0]->isVisible());
    EXPECT_EQ(items[1]->text(), "Choose");
    EXPECT_EQ(s.imageControl->PopupMenu->defaultAction(), items[1]);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[2]->text(), "") << "a separator is drawn without the caption's dash";
    EXPECT_EQ(items[3]->text(), "Open");
    EXPECT_FALSE(items[3]->icon().isNull());  // the picture named after the ':'
    EXPECT_EQ(items[4]->text(), "Close");
    // The control's Tag carries the choice to the window: 0 for the title, then 1 for Open and 2
    // for Close. The hidden item and the separator are not counted.
    items[4]->trigger();
    EXPECT_EQ(s.imageControl->Tag, 2);
    EXPECT_EQ(host.selects, 1);
    items[1]->trigger();
    EXPECT_EQ(s.imageControl->Tag, 0);
    // An action that is not in the menu must not reach the window, so the count of selects stays
    // at 2.
    QAction outside("x");
    s.OnMenuClick(&outside);
    EXPECT_EQ(host.selects, 2);
    // What the window reads when it handles the choice.
    std::vector<TSpriteImage*> controls = engine->PictureControls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0], s.imageControl.data());
    EXPECT_EQ(controls[0]->PopupMenu->actions().first()->text(), "PUMP:Title");
    // A menu file that cannot be opened goes to the system's box; the menu stays empty.
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].body, "File MSG\\GB\\NONE.MSG missing");
    EXPECT_TRUE(Object(8)->imageControl->PopupMenu->isEmpty());
}

TEST_F(CommandsTest, ZoomShowsAPanelWhileTheLeftButtonIsHeld) {
    WritePicture("BIG", 20, 10, kBlue);
    // A zoom multiplies the size of its picture: 10 x 10 by 2.5 gives 25 x 25, and BIG, 20 x 10,
    // by 0.5 gives 10 x 5. Without BIG's odd proportions a swap of width and height would pass
    // unseen.
    RunAll("Bmp \"P\" 0 0 @7\nZoom 2.5 @7\nBmp \"P\" 30 0 @8\nZoomBmp \"BIG\" 0.5 @8\nZoomBmp \"NOPE\" 3.0 @8");
    EXPECT_EQ(Object(7)->zoomHeight, 25);
    EXPECT_EQ(Object(7)->zoomWidth, 25);
    EXPECT_STREQ(Object(7)->zoomPath, "BMP\\P.BMP");
    EXPECT_EQ(Object(8)->zoomHeight, 5);  // the size stays when the picture is missing
    EXPECT_EQ(Object(8)->zoomWidth, 10);
    Sprite& s = *Object(7);
    QTest::mousePress(s.imageControl, Qt::RightButton, {}, QPoint(3, 4));
    EXPECT_EQ(s.zoomPanel, nullptr);
    QTest::mousePress(s.imageControl, Qt::LeftButton, {}, QPoint(3, 4));
    ASSERT_TRUE(s.zoomPanel);
    // The panel's corner is at the point pressed; the picture stands at 0, 0, so its own
    // coordinates are also the stage's.
    EXPECT_EQ(s.zoomPanel->geometry(), QRect(3, 4, 25, 25));
    QTest::mouseRelease(s.imageControl, Qt::LeftButton, {}, QPoint(3, 4));
    EXPECT_EQ(s.zoomPanel, nullptr);
}

TEST_F(CommandsTest, ReadMetrixValueComparesIdents) {
    RunAll("Bmp \"P\" 0 0 @1\nBmp \"P\" 0 0 @2\nIdent \"12\" @1\nIdent \"30\" @2\nReadMetrixValue 1 2 @1 => 0\n"
           "Ident \"-\" @2\nReadMetrixValue 2 1 @1 => 1\nReadMetrixValue 1 9 @1 => 2");
    // The idents are read as numbers and subtracted: 30 - 12 = 18. With the ident "-" the result
    // is 0. A missing object gives a box and no variable, yet that read is counted too, hence 3
    // reads and 2 variables.
    EXPECT_EQ(Value(1), "18");
    EXPECT_EQ(Value(2), "0");
    EXPECT_EQ(engine->variables[0].count, 2u);
    EXPECT_EQ(engine->meterReads, 3);
    EXPECT_EQ(boxes, std::vector<std::string>{"Object 9 not found (ReadMetrixValue in S1 line 0)"});
}

TEST_F(CommandsTest, GaugesPairWithTheirObjects) {
    std::string script;
    for (int id = 1; id <= 6; ++id)
        script += "Bmp \"P\" 0 0 @" + std::to_string(id) + "\nGaugeCreateH " + std::to_string(10 * id) +
                  " 5 100 0 @" + std::to_string(id) + "\n";
    script += "GaugeCreateV 1 1 1 0 @1\nGaugeTrackBar 0 50 20 @2\nGaugeDelete @1\nGaugeTrackBar 0 9 3 @2\n"
              "GaugeTrackBar 0 9 3 @6";
    RunAll(script);
    // At most five gauges are held, so object 6 gets none. Deleting the first closes the gap in
    // both tables, which must move together: entry 0 now pairs object slot 1, that is object 2,
    // with its slider.
    ASSERT_EQ(List(engine->gaugeSlots), (std::vector<int>{1, 2, 3, 4}));
    QSlider* second = engine->gauges[0];
    ASSERT_TRUE(second);
    EXPECT_EQ(second->geometry(), QRect(20, 5, 100, 30));
    // The second GaugeTrackBar came after the deletion, so 9 and 3 show that it reached the slider
    // in its new place.
    EXPECT_EQ(second->maximum(), 9);
    EXPECT_EQ(second->value(), 3);
    EXPECT_TRUE(second->isVisibleTo(window.get()));
    EXPECT_EQ(engine->gauges[4], nullptr);
    engine->Reset();
    EXPECT_EQ(engine->gaugeSlots.count, 0u);
}

TEST_F(CommandsTest, GroupsOfObjectsAreClearedShownAndHidden) {
    // HideMask hides the two blinking pictures without removing them, so BmpExist still finds
    // object 1. Object 3 has no Mask and must stay visible.
    RunAll("Bmp \"P\" 0 0 @1\nBmp \"P\" 20 0 @2\nBmp \"P\" 40 0 @3\nMask 3 @1\nMask 3 @2\nHideMask\nBmpExist 1 => 0", 7);
    Ticks(1);
    EXPECT_EQ(Value(1), "TRUE");
    Ticks(1);  // the blinks are told to hide
    EXPECT_EQ(Object(1)->visible, 0);
    EXPECT_EQ(Object(2)->visible, 0);
    EXPECT_EQ(Object(3)->visible, 1);
    EXPECT_EQ(engine->animated[ocBmp].count, 0u);

    engine->Reset();
    // ClearAllMask removes object 1, which blinks, and leaves 2. ClearAllBmp then takes the rest,
    // so object 5 is alone in the class.
    RunAll("Bmp \"P\" 0 0 @1\nBmp \"P\" 20 0 @2\nMask 3 @1\nClearAllMask\nBmpExist 1 => 0\nBmpExist 2 => 1\n"
           "ClearAllBmp\nBmp \"P\" 60 0 @5");
    EXPECT_EQ(Value(1), "FALSE");
    EXPECT_EQ(Value(2), "TRUE");
    EXPECT_EQ(List(engine->ids[ocBmp]), std::vector<int>{5});
    EXPECT_EQ(Pixel(25, 5), kWhite);  // erased by ClearAllBmp
    EXPECT_EQ(Pixel(65, 5), kRed);
}

TEST_F(CommandsTest, ObjectsOfOtherClassesAndThePanel) {
    // The number after the dot is the class: 450.1 is the panel, and 7.4 lands in ocVar instead of
    // among the pictures.
    RunAll("SetPos 30 40 @450.1\nHide @450.1\nBmp \"P\" 5 5 @7.4\nSetHeight 50 @450.1");
    EXPECT_EQ(panel->pos(), QPoint(30, 40));
    EXPECT_FALSE(panel->isVisibleTo(window.get()));
    EXPECT_EQ(panel->height(), 50);
    EXPECT_TRUE(engine->ObjectOf(ocVar, 7));
    EXPECT_EQ(Pixel(7, 7), kWhite);  // only pictures of class 2 are drawn
}

TEST_F(CommandsTest, AVideoObjectNeedsItsFile) {
    // Unlike a Bmp without its picture, an Avi without its file leaves no object behind.
    RunAll("Avi \"NOPE\" 10 10 LOOP @3.3");
    EXPECT_EQ(boxes, std::vector<std::string>{"Media AVI\\NOPE.AVI missing"});
    EXPECT_EQ(engine->ids[ocAvi].count, 0u);
}

}  // namespace

namespace {

TEST_F(CommandsTest, RefreshReadsEveryPictureAgain) {
    // Two ticks stop just before Refresh, so that the file can change in between. Both objects use
    // P, and both must turn blue.
    Start("Bmp \"P\" 0 0 @7\nBmp \"P\" 60 0 @8\nRefresh");
    Ticks(2);
    EXPECT_EQ(Pixel(65, 5), kRed);
    WritePicture("P", 10, 10, kBlue);
    Ticks(1);
    EXPECT_EQ(Pixel(5, 5), kBlue);
    EXPECT_EQ(Pixel(65, 5), kBlue);
    engine->idle = false;  // while a picture moves, nothing is read again
    EXPECT_FALSE(engine->Refresh());
}

}  // namespace

#include <QProcess>

namespace {

// A 16x12 clip of three raw frames made by the ffmpeg command.
void WriteClip(const std::string& path) {
    // 16 x 12 pixels of 3 bytes for 3 frames, 1728 bytes of even grey. The size and pixel format
    // given to ffmpeg must agree with this, as raw video has no header.
    std::string raw(16 * 12 * 3 * 3, char(120));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::writeFile(path + ".raw", raw);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "16x12", "-r",
                            "10", "-i", QString::fromStdString(path + ".raw"), "-c:v", "rawvideo", "-pix_fmt",
                            "bgr24", "-f", "avi", QString::fromStdString(path)});
    // These assertions return from the function, so it must be void.
    ASSERT_TRUE(ffmpeg.waitForFinished(30000)) << "ffmpeg did not run (scripts/deps installs it)";
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

TEST_F(CommandsTest, VideosPlayInTheirWindowOrInTheMediaPlayer) {
    WriteClip(Native("AVI\\CLIP.AVI"));
    // One clip goes to a window of its own, the other to the media player. The x of -30 is kept as
    // 30, and Hide followed by Show must leave the window visible.
    RunAll("Avi \"CLIP\" -30 40 LOOP @3.3\nAvi \"CLIP\" 5 6 @1\nHide @3.3\nShow @3.3");
    // The message is built only when the check fails, so boxes[0] is not read on an empty list.
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    Sprite* video = engine->ObjectOf(ocAvi, 3);
    ASSERT_TRUE(video && video->videoWindow);
    EXPECT_EQ(video->kind, 3);
    EXPECT_EQ(video->x, 30);
    EXPECT_STREQ(video->mediaPath, "AVI\\CLIP.AVI");
    EXPECT_TRUE(video->videoWindow->loop);
    EXPECT_TRUE(video->videoWindow->isVisible());
    EXPECT_EQ(mediaPlayer->FileName, "AVI\\CLIP.AVI");
    EXPECT_EQ(mediaPlayer->pos(), QPoint(5, 6));  // the player's own bar keeps it from shrinking to the clip
    EXPECT_EQ(mediaPlayer->DisplayRect().size(), QSize(16, 12));
    EXPECT_TRUE(mediaPlayer->isVisibleTo(window.get()));
    engine->Reset();
    EXPECT_EQ(engine->ids[ocAvi].count, 0u);
}

}  // namespace

namespace {

TEST_F(CommandsTest, NamesFromAScriptStayInsideTheirFolders) {
    // The picture exists just where "..\..\SECRET" leads from the BMP folder, and ReadMessage's
    // "..\SECRET" likewise leads to a real file. Their refusal therefore comes from the name, not
    // from an absent file.
    testsupport::writeFile(dir / "SECRET.BMP", testsupport::readFile(Native("BMP\\P.BMP")));
    Write("MSG\\SECRET.MSG", "text Choose\ntext Head\n+ Open\n");
    RunAll("Bmp \"..\\..\\SECRET\" 0 0 @7\nBmp \"P\" 0 0 @8\nSaveToFile \"..\\OUT\" @8\nTag \"..\\..\\SECRET\" @8\n"
           "ReadMessage 0 \"..\\SECRET\" => 0\nCall \"..\\WZK\\S1\"\nCall \"C:\\COURSE\\WZK\\S1\"");
    EXPECT_EQ(boxes, (std::vector<std::string>{"Media BMP\\..\\..\\SECRET.BMP missing",
                                               "Script ..\\WZK\\S1 missing", "Script C:\\COURSE\\WZK\\S1 missing"}));
    // SaveToFile is refused without a box, so its result is looked for on disk, in both folders
    // above BMP.
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT.BMP"));
    EXPECT_FALSE(std::filesystem::exists(Native("OUT.BMP")));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].body, "File MSG\\GB\\..\\..\\SECRET.MSG missing");
    EXPECT_EQ(engine->variables[0].count, 0u);
    // Both Calls name the running script, which exists; an empty call stack shows that neither was
    // entered.
    EXPECT_EQ(engine->callStack.count, 0u);
}

}  // namespace

#include "tests/support/LoopbackListener.h"

namespace {

TEST_F(CommandsTest, ClipNamesStayInTheVideoFolderAndAreNeverAddresses) {
    testsupport::LoopbackListener listener;
    ASSERT_NE(listener.port(), 0);
    const std::string peer = listener.hostAndPort();
    // Clips outside AVI\, and one whose name fills the path up to where its field would cut
    // ".AVI" off.
    const std::string cut(255, 'A');
    WriteClip((dir / "ROOT.AVI").string());
    WriteClip(Native("SECRET.AVI"));
    std::filesystem::create_directories(Native("AVI"));
    std::filesystem::copy_file(Native("SECRET.AVI"), Native("AVI\\" + cut));
    const std::string names[] = {
        "..\\..\\ROOT", "..\\SECRET", "../SECRET", "SUB\\..\\..\\SECRET", "\\..\\SECRET", "\\ROOT", "C:\\ROOT",
        "..\\http:\\" + peer + "\\CLIP", "../http://" + peer + "/CLIP", "http://" + peer + "/CLIP",
        "..\\concat:..\\SECRET.AVI|..\\SECRET", "..\\pipe:0", cut,
    };
    for (const std::string& name : names) {
        boxes.clear();
        RunAll("Avi \"" + name + "\" 5 6 @1\nAvi \"" + name + "\" 5 6 SYNC @3.3");
        // Reported as a missing clip (the report shortens a long name).
        EXPECT_EQ(boxes.size(), 2u) << name;
        for (const std::string& box : boxes)
            EXPECT_EQ(box.substr(0, 10 + std::min<size_t>(name.size(), 60)), "Media AVI\\" + name.substr(0, 60)) << name;
        EXPECT_EQ(engine->ids[ocAvi].count, 0u) << name;
        EXPECT_TRUE(mediaPlayer->FileName.empty()) << name;
    }
    EXPECT_EQ(listener.connections(), 0);

    // A plain name still plays, in its sub-folder too.
    WriteClip(Native("AVI\\GB\\CLIP.AVI"));
    Settings.Store(ckLanguage, "GB");
    boxes.clear();
    RunAll("Avi \"%LANG%\\CLIP\" 5 6 @1\nAvi \"GB\\CLIP\" 5 6 SYNC @3.3");
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(mediaPlayer->FileName, "AVI\\GB\\CLIP.AVI");
    EXPECT_TRUE(mediaPlayer->isVisibleTo(window.get()));
    EXPECT_EQ(engine->ids[ocAvi].count, 1u);
}

}  // namespace

namespace {

TEST_F(CommandsTest, SettingsThatNameFoldersKeepMessagesAndScriptsInTheirs) {
    // Files the settings could reach outside MSG\ and WZK\.
    for (const char* menu : {"OUT\\MENU.MSG", "MSG\\OUT\\MENU.MSG"})
        Write(menu, "text Outside\ntext Head\n+ Open\n");
    Script("..\\OUT\\S9", "Play \"X\" ASYNC");
    testsupport::writeFile(Native("SUB\\S1"), wzkasm::AssembleOrEmpty("Bmp \"P\" 0 0 @8\nTag \"MENU\" @8\n"
                                                                     "ReadMessage 0 \"MENU\" => 0\nCall \"S9\""));
    struct Case {
        int32_t key;
        const char* value;
    } cases[] = {
        {ckLanguage, "..\\OUT"},    {ckLanguage, "../OUT"},         {ckLanguage, "GB\\..\\..\\OUT"},
        {ckLanguage, "\\OUT"},      {ckLanguage, "C:\\PROG\\OUT"},   {ckLanguage, ""},
        {ckDirectory, "..\\OUT\\"},   {ckDirectory, "../OUT/"},       {ckDirectory, "..\\..\\OUT\\"},
        {ckDirectory, "\\..\\OUT\\"}, {ckDirectory, "C:\\COURSE\\OUT\\"}, {ckDirectory, "..\\"},
    };
    for (const Case& c : cases) {
        Settings.Store(ckLanguage, "GB");
        Settings.Store(ckDirectory, "");
        Settings.Store(c.key, c.value);
        boxes.clear();
        RecordedBoxes().clear();
        // Run from a folder of its own, which the Directory setting takes no part in.
        engine->Run("SUB\\S1", -1);
        Ticks(8);
        ASSERT_TRUE(Object(8) && Object(8)->imageControl) << c.value;
        EXPECT_EQ(engine->variables[0].count, 0u) << c.value;  // nothing was read
        EXPECT_EQ(RecordedBoxes().size(), 1u) << c.value;      // the menu's file is missing
        for (const auto& box : RecordedBoxes())
            EXPECT_EQ(box.body.rfind("File MSG\\", 0), 0u) << c.value;
        EXPECT_TRUE(Sounds().empty()) << c.value;
        engine->Reset();
    }
    Settings.Store(ckLanguage, "GB");
    Settings.Store(ckDirectory, "");
}

}  // namespace
