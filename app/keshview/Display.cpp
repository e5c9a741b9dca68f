// The display check, the taskbar of a 600-line screen and the window search of the main window.

#include "app/keshview/Application.h"
#include "app/keshview/KeshWin.h"
#include "core/Globals.h"
#include "core/Logerr.h"
#include "dialogs/MsgBox.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/Desktop.h"
#include "platform/qt/DisplayMode.h"
#include "texts/Language.h"
#include "texts/TMessages.h"

#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Texts of the language file for the display check.
enum DisplayText : uint32_t {
    // Caption of each box the check shows; the entries after it are the bodies, one for each
    // outcome that is reported.
    dtCaption = 84,
    dtNotSupported = 85,
    dtChanged = 86,
    dtRestart = 87,
    dtTestFailed = 88,
    dtChangeFailed = 89,
    dtNotStored = 90,
    dtMalformed = 91,
};

constexpr uint32_t kViewerTitle = 54;
// Both the wanted text and each window title are cut to this many bytes before they are compared,
// so a match further along in a long title is not found.
constexpr size_t kTitleMax = 128;

// Lowercases by way of QString, whose toLower works on Unicode characters and not on single bytes.
std::string Lower(const std::string& text) {
    return platform::FromQString(platform::ToQString(text).toLower());
}

}  // namespace

// Fixes the window's size from the setting and returns true at once when the screen can hold it
// with at least 8 bits per pixel. Otherwise a larger mode is tested, the user is told or asked,
// and the mode is applied. A false result goes with a request to terminate.
bool TKeshWin::CheckDisplayMode() {
    int width = 1008, height = 749;
    // sscanf leaves a number it cannot read as it was: "1280" alone changes the width and keeps
    // the height of 749, and text that does not start with a number keeps both defaults.
    std::sscanf(Settings.Get(ckResolution), "%dx%d", &width, &height);
    outerSize_ = QSize(width, height);
    setFixedSize(width, height);
    // Does nothing while the window has no native handle; showEvent and moveEvent call it again
    // later.
    FitFrameToResolution();

    const platform::DisplayMode screen = platform::display().current();
    if (screen.width >= width && screen.height >= height && screen.bitsPerPixel >= 8)
        return true;

    // Neither dimension is asked for below what the screen has now: a 1280x720 screen and a
    // 1008x749 window give a request of 1280x749. A depth under 8 bits becomes 16, and a higher
    // one is kept.
    const platform::DisplayMode request{std::max(screen.width, width), std::max(screen.height, height),
                                        screen.bitsPerPixel < 8 ? 16 : screen.bitsPerPixel};
    // The shared message box does not exist yet.
    TWinBox box(this);
    const std::string caption = LangMessages->Get(dtCaption);
    // Returns the button the user chose, which matters only for the restart question.
    auto tell = [&](uint32_t text, uint16_t buttons = btnOk) {
        const std::string body = LangMessages->Get(text);
        return ShowMsgBox(&box, body.c_str(), caption.c_str(), nullptr, 0, iconStop, buttons);
    };

    bool change = false;
    // The test decides only whether to go on, and nothing is applied before change is true. The
    // default branch takes results not listed here, success among them, as leave to continue
    // without a question.
    switch (platform::display().test(request)) {
    case platform::DisplayChange::BadFlags:
    case platform::DisplayChange::BadParam: tell(dtMalformed); break;
    case platform::DisplayChange::BadMode: tell(dtNotSupported); break;
    case platform::DisplayChange::Failed: tell(dtTestFailed); break;
    // An answer other than Yes leaves change false, so the mode is not applied and the function
    // ends by asking for termination.
    case platform::DisplayChange::Restart: change = tell(dtRestart, btnYesNo) == mrYes; break;
    default: change = true; break;
    }

    bool result = false;
    if (change) {
        switch (platform::display().apply(request)) {
        case platform::DisplayChange::Successful:
            tell(dtChanged);
            platform::display().store(request);
            result = true;
            break;
        case platform::DisplayChange::Restart:
            // The restart is requested only when the store did not report NotUpdated. If it did,
            // the user is told and result stays false.
            if (platform::display().store(request) == platform::DisplayChange::NotUpdated) {
                tell(dtNotStored);
            } else {
                platform::display().restartSystem();
                result = true;
            }
            break;
        default: tell(dtChangeFailed); break;
        }
    }
    // Reached with false after a refusal, a failed test or change, or a mode that could not be
    // stored. With no event loop running Terminate just raises a flag, so the function still
    // returns normally to its caller.
    if (!result && Application)
        Application->Terminate();
    return result;
}

// Makes the client area plus the frame equal to outerSize_. With margins of 4 at the left, right
// and bottom and 30 at the top, an outer size of 1008x749 leaves a client area of 1000x715.
void TKeshWin::FitFrameToResolution() {
    // Until the window manager has framed the window its frame is unknown, and the client area
    // has the whole size.
    if (!outerSize_.isValid() || !windowHandle())
        return;
    const QSize client = outerSize_.shrunkBy(windowHandle()->frameMargins());
    // moveEvent comes here on each move, so a size that is already fixed is not set again.
    if (client != minimumSize() || client != maximumSize())
        setFixedSize(client);
}

// showEvent sends WM_SHOWWINDOW with wParam 1 and hideEvent sends it with 0; both ignore the
// result.
bool TKeshWin::WndProc(uint32_t message, uintptr_t wParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return true;  // the stage picture covers the window
    case WM_SHOWWINDOW:
        // Zero means that no taskbar was captured, and then it is left alone. Otherwise it is out
        // of the way while this window shows and comes back when the window hides.
        if (taskbarWindow) {
            if (wParam)
                platform::taskbar().hide(taskbarWindow);
            else
                platform::taskbar().show(taskbarWindow);
        }
        return false;
    default:
        return false;
    }
}

platform::WindowHandle FindWindowByTitle(TKeshWin* owner, const char* text) {
    // A null text counts as an empty one, and an empty text is found in any title, so the first
    // window listed would be the result.
    const std::string wanted = Lower(std::string(text ? text : "").substr(0, kTitleMax));
    int n = 0;
    for (const platform::TopLevelWindow& window : platform::windows().list()) {
        const std::string title = window.title.substr(0, kTitleMax);
        // The trace has the search text in lower case but the title as it was read, cut to the
        // same limit.
        if ((OptionFlags & ofLog) && owner && owner->log)
            owner->log->Printf("#scan %2d: %s %s", n, wanted.c_str(), title.c_str());
        ++n;
        if (Lower(title).find(wanted) != std::string::npos)
            return window.handle;
    }
    return 0;
}

// Builds the viewer's title from the language text and the current question's document, then
// closes the first window whose title contains it. Finding none is no error.
void TKeshWin::CloseViewer() {
    if (!LangMessages)
        return;
    const std::string title = LangMessages->Get(kViewerTitle, static_cast<const char*>(questionRecord.document));
    if (platform::WindowHandle viewer = FindWindowByTitle(this, title.c_str()))
        platform::windows().close(viewer);
}
