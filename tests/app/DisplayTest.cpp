// The display check and the taskbar on the screen the test program was given: 1024x768 by
// default, 800x600 and 640x480 in the runs that configure them (tests/app/CMakeLists.txt). Each
// table row names the screen it is written for; the rows of the other screens are skipped.

#include "tests/app/CourseFixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

using platform::DisplayChange;
using Calls = std::vector<platform::RecordingDisplay::Call>;

class DisplayCheck : public Course {
protected:
    void SetUp() override {
        Course::SetUp();
        Settings.Store(ckLanguage, "FR");
        ASSERT_EQ(LoadLanguage(), 0);
        application = std::make_unique<TApplication>(0, nullptr);
        Application = application.get();
        screen = QGuiApplication::primaryScreen()->size();
        depth = platform::SystemDisplay().current().bitsPerPixel;
    }
    void TearDown() override {
        Application = nullptr;
        Course::TearDown();
    }

    QSize screen;
    int depth = 0;
};

TEST_F(DisplayCheck, OutcomesOnThisScreen) {
    constexpr DisplayChange Ok = DisplayChange::Successful, Restart = DisplayChange::Restart,
                            Failed = DisplayChange::Failed, BadMode = DisplayChange::BadMode,
                            NotUpdated = DisplayChange::NotUpdated, BadFlags = DisplayChange::BadFlags;
    struct Row {
        const char* name;
        QSize screen;        // the screen the row is written for
        const char* resolution;
        int bitsPerPixel;    // of the display; 0: the screen's own
        DisplayChange test, apply, store;
        int answer;          // to a restart question
        bool result;
        QSize window;
        QSize request;       // of the mode change; empty: none asked
        int requestBits;     // 0: the display's
        std::vector<std::string> calls;
        std::vector<std::string> boxes;
    } rows[] = {
        {"fits", {1024, 768}, "800x600", 0, BadMode, Ok, Ok, mrOk, true, {800, 600}, {}, 0, {}, {}},
        {"fits with 16 bits", {1024, 768}, "800x600", 16, BadMode, Ok, Ok, mrOk, true, {800, 600}, {}, 0, {}, {}},
        {"default size", {1024, 768}, "", 0, BadMode, Ok, Ok, mrOk, true, {1008, 749}, {}, 0, {}, {}},
        {"unreadable setting", {1024, 768}, "big", 0, BadMode, Ok, Ok, mrOk, true, {1008, 749}, {}, 0, {}, {}},
        {"too few colours: 16 bits asked", {1024, 768}, "800x600", 4, BadMode, Ok, Ok, mrOk, false, {800, 600},
         {1024, 768}, 16, {"test"}, {"Mode non support\xE9"}},
        {"too large, not supported", {1024, 768}, "1280x1024", 0, BadMode, Ok, Ok, mrOk, false, {1280, 1024},
         {1280, 1024}, 0, {"test"}, {"Mode non support\xE9"}},
        {"too wide only", {1024, 768}, "1280x700", 0, BadMode, Ok, Ok, mrOk, false, {1280, 700}, {1280, 768}, 0,
         {"test"}, {"Mode non support\xE9"}},
        {"changed", {1024, 768}, "1280x1024", 0, Ok, Ok, Ok, mrOk, true, {1280, 1024}, {1280, 1024}, 0,
         {"test", "apply", "store"}, {"Mode chang\xE9"}},
        {"restart agreed", {1024, 768}, "1280x1024", 0, Restart, Restart, Ok, mrYes, true, {1280, 1024},
         {1280, 1024}, 0, {"test", "apply", "store", "restart"}, {"Red\xE9marrer ?"}},
        {"restart refused", {1024, 768}, "1280x1024", 0, Restart, Ok, Ok, mrNo, false, {1280, 1024}, {1280, 1024},
         0, {"test"}, {"Red\xE9marrer ?"}},
        {"restart needed, not stored", {1024, 768}, "1280x1024", 0, Ok, Restart, NotUpdated, mrOk, false,
         {1280, 1024}, {1280, 1024}, 0, {"test", "apply", "store"}, {"Mode non enregistr\xE9"}},
        {"change failed", {1024, 768}, "1280x1024", 0, Ok, Failed, Ok, mrOk, false, {1280, 1024}, {1280, 1024}, 0,
         {"test", "apply"}, {"Changement \xE9" "chou\xE9"}},
        {"test failed", {1024, 768}, "1280x1024", 0, Failed, Ok, Ok, mrOk, false, {1280, 1024}, {1280, 1024}, 0,
         {"test"}, {"Test \xE9" "chou\xE9"}},
        {"malformed request", {1024, 768}, "1280x1024", 0, BadFlags, Ok, Ok, mrOk, false, {1280, 1024},
         {1280, 1024}, 0, {"test"}, {"Demande refus\xE9" "e"}},
        {"800x600 fits exactly", {800, 600}, "800x600", 0, BadMode, Ok, Ok, mrOk, true, {800, 600}, {}, 0, {}, {}},
        {"800x600 too small for the default", {800, 600}, "", 0, BadMode, Ok, Ok, mrOk, false, {1008, 749},
         {1008, 749}, 0, {"test"}, {"Mode non support\xE9"}},
        {"640x480 too small", {640, 480}, "800x600", 0, BadMode, Ok, Ok, mrOk, false, {800, 600}, {800, 600}, 0,
         {"test"}, {"Mode non support\xE9"}},
        {"640x480 asks 16 bits of a 4-bit display", {640, 480}, "800x600", 4, BadMode, Ok, Ok, mrOk, false,
         {800, 600}, {800, 600}, 16, {"test"}, {"Mode non support\xE9"}},
        {"640x480 fits", {640, 480}, "640x480", 0, BadMode, Ok, Ok, mrOk, true, {640, 480}, {}, 0, {}, {}},
    };
    int run = 0;
    for (const Row& row : rows) {
        if (row.screen != screen)
            continue;
        ++run;
        Settings.Store(ckResolution, row.resolution);
        display.mode = {0, 0, row.bitsPerPixel};
        display.testResult = row.test;
        display.applyResult = row.apply;
        display.storeResult = row.store;
        display.calls.clear();
        answer = row.answer;
        asked.clear();
        application = std::make_unique<TApplication>(0, nullptr);
        Application = application.get();
        ASSERT_EQ(LoadLanguage(), 0);  // the window of the row before released it

        TKeshWin window;
        EXPECT_EQ(window.CheckDisplayMode(), row.result) << row.name;
        EXPECT_EQ(Application->Terminated(), !row.result) << row.name;
        EXPECT_EQ(window.minimumSize(), row.window) << row.name;
        EXPECT_EQ(window.maximumSize(), row.window) << row.name;

        std::vector<std::string> calls;
        for (const auto& call : display.calls) {
            calls.push_back(call.what);
            if (call.what != "restart") {
                EXPECT_EQ(QSize(call.mode.width, call.mode.height), row.request) << row.name;
                EXPECT_EQ(call.mode.bitsPerPixel, row.requestBits ? row.requestBits : depth) << row.name;
            }
        }
        EXPECT_EQ(calls, row.calls) << row.name;
        std::vector<std::string> texts;
        for (const AskedBox& box : asked) {
            texts.push_back(box.text);
            EXPECT_EQ(box.caption, "Affichage") << row.name;
        }
        EXPECT_EQ(texts, row.boxes) << row.name;
    }
    EXPECT_GT(run, 0) << "no row for a screen of " << screen.width() << "x" << screen.height();
}

// The system display cannot change the mode: a screen too small ends the program after the
// "not supported" box.
TEST_F(DisplayCheck, TheSystemDisplayTakesTheNotChangedPath) {
    platform::SystemDisplay system;
    platform::DisplayOverride useSystem(system);
    Settings.Store(ckResolution, "4000x3000");
    ASSERT_EQ(LoadLanguage(), 0);
    TKeshWin window;
    EXPECT_FALSE(window.CheckDisplayMode());
    EXPECT_TRUE(Application->Terminated());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Mode non support\xE9");
}

// The Resolution is the window's outer size: once the window manager's frame is known, the frame
// has that size and the client area is smaller by the frame's edges.
TEST_F(DisplayCheck, TheResolutionIsTheOuterSizeOnceTheFrameIsKnown) {
    const QSize outer(std::min(screen.width(), 800), std::min(screen.height(), 600));
    const std::string resolution = std::to_string(outer.width()) + "x" + std::to_string(outer.height());
    Settings.Store(ckResolution, resolution.c_str());
    TKeshWin window;
    ASSERT_TRUE(window.CheckDisplayMode());
    EXPECT_EQ(window.size(), outer);  // no frame is known before the window is shown
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QMargins frame = window.windowHandle()->frameMargins();
    ASSERT_FALSE(frame.isNull()) << "the platform gives the window no frame";
    EXPECT_EQ(window.frameGeometry().size(), outer);
    EXPECT_EQ(window.size(), outer.shrunkBy(frame));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

// The taskbar is taken only on a screen 600 lines high; showing the window hides it and hiding
// the window shows it again.
TEST_F(Course, TaskbarOnThisScreen) {
    const QSize screen = QGuiApplication::primaryScreen()->size();
    SetIni("Resolution=", std::to_string(std::min(screen.width(), 800)) + "x" +
                              std::to_string(std::min(screen.height(), 600)));
    SetIni("Flag=", "-w");
    ASSERT_EQ(Start(), ssStarted);
    window->show();
    window->hide();
    if (screen.height() == 600) {
        EXPECT_EQ(window->taskbarWindow, taskbar.handle);
        EXPECT_EQ(taskbar.calls, (std::vector<std::string>{"find", "hide", "show"}));
    } else {
        EXPECT_EQ(window->taskbarWindow, 0u);
        EXPECT_TRUE(taskbar.calls.empty());
    }
}

}  // namespace
