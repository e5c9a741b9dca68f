#include "platform/qt/Desktop.h"

#include "platform/qt/CodePageText.h"

#include <QApplication>
#include <QWidget>

namespace platform {

namespace {

WindowHandle HandleOf(QWidget* widget) { return reinterpret_cast<WindowHandle>(widget); }

}  // namespace

Taskbar& taskbar() {
    if (Taskbar* standIn = TaskbarOverride::installed())
        return *standIn;
    static SystemTaskbar system;
    return system;
}

WindowHandle SystemTaskbar::find() { return kHandle; }
void SystemTaskbar::hide(WindowHandle) {}
void SystemTaskbar::show(WindowHandle) {}

WindowHandle RecordingTaskbar::find() {
    calls.push_back("find");
    return handle;
}
void RecordingTaskbar::hide(WindowHandle) { calls.push_back("hide"); }
void RecordingTaskbar::show(WindowHandle) { calls.push_back("show"); }

Windows& windows() {
    if (Windows* standIn = WindowsOverride::installed())
        return *standIn;
    static SystemWindows system;
    return system;
}

std::vector<TopLevelWindow> SystemWindows::list() {
    std::vector<TopLevelWindow> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden windows are left out here, though close() still matches their handles.
        if (widget->isVisible())
            result.push_back({HandleOf(widget), FromQString(widget->windowTitle())});
    }
    return result;
}

bool SystemWindows::close(WindowHandle window) {
    // Only a handle that is still one of our windows is touched.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (HandleOf(widget) == window) {
            // The widget's closeEvent may refuse, so true means only that the window was found.
            widget->close();
            return true;
        }
    }
    return false;
}

std::vector<TopLevelWindow> RecordingWindows::list() { return windows; }

bool RecordingWindows::close(WindowHandle window) {
    closed.push_back(window);
    // The list stays unchanged, so closing the same handle twice gives the same answer.
    for (const TopLevelWindow& w : windows) {
        if (w.handle == window)
            return true;
    }
    return false;
}

}  // namespace platform
