#include "platform/qt/Desktop.h"

#include "platform/qt/CodePageText.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform {

namespace {

WindowHandle HandleOf(QWidget* widget) { return reinterpret_cast<WindowHandle>(widget); }

// The windows recent boxes were opened from, the latest first. When one box follows another
// (a confirmation, then the password) the window system may not have made the first one's
// opener active again yet; the second box belongs to that window all the same.
std::vector<QPointer<QWidget>>& RecentOpeners() {
    static std::vector<QPointer<QWidget>> openers;
    return openers;
}

QWidget* OpenerOf(const QWidget* box) {
    auto usable = [box](QWidget* window) { return window && window != box && window->isVisible() ? window : nullptr; };
    if (QWidget* owner = box->parentWidget(); owner && usable(owner->window()))
        return owner->window();
    if (QWidget* modal = usable(QApplication::activeModalWidget()))
        return modal;
    if (QWidget* active = usable(QApplication::activeWindow()))
        return active;
    for (const QPointer<QWidget>& opener : RecentOpeners())
        if (usable(opener))
            return opener;
    // Else the program's main window: a plain window of its own, neither a dialog nor owned.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowType() == Qt::Window && !window->parentWidget() && usable(window))
            return window;
    return nullptr;
}

void Remember(QWidget* opener) {
    constexpr size_t kRemembered = 4;
    auto& openers = RecentOpeners();
    openers.erase(std::remove_if(openers.begin(), openers.end(),
                                 [opener](const QPointer<QWidget>& o) { return !o || o == opener; }),
                  openers.end());
    openers.insert(openers.begin(), opener);
    if (openers.size() > kRemembered)
        openers.resize(kRemembered);
}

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

namespace {
QString& Title() {
    static QString title;
    return title;
}
}  // namespace

void SetApplicationTitle(const QString& title) { Title() = title; }
const QString& ApplicationTitle() { return Title(); }

void StandAboveOpener(QWidget* box) {
    // Flags are changed while the box is hidden (a change re-creates its native window), and
    // before the transient parent is set on that window.
    if (!box->isVisible())
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QWidget* opener = OpenerOf(box);
    if (opener)
        Remember(opener);
    box->winId();  // the native window, which carries the transient parent
    if (QWindow* window = box->windowHandle())
        window->setTransientParent(opener ? opener->windowHandle() : nullptr);
}

}  // namespace platform
