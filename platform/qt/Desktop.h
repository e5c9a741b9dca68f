#pragma once
// The desktop around the program: the taskbar, and the top-level windows with their titles.
//
// Taskbar: on a 600-line screen the program hides the taskbar while its main window is shown.
// A Linux desktop's panels belong to the desktop, not to us, so the system taskbar is found
// (the program keeps its usual path) but hiding and showing it leave it alone.
//
// Top-level windows: the windows whose titles the program searches (a help viewer showing a
// document) and closes. A Linux program sees only its own windows, so these are the
// application's own visible top-level windows, in the order Qt lists them.
//
// Tests install a RecordingTaskbar or a RecordingWindows to see what was asked.
//
// Modal boxes: a box about to be shown modally stands above every other window of the program
// (some of which stay on top) and belongs to the window that opened it, so that the window
// manager keeps it in front of that window and never lets it fall behind one.

#include "platform/qt/ServiceOverride.h"

#include <cstdint>
#include <string>
#include <vector>

class QString;
class QWidget;

namespace platform {

// An opaque window handle; 0 is none.
using WindowHandle = std::uintptr_t;

class Taskbar {
public:
    virtual ~Taskbar() = default;
    // The taskbar's handle, or 0 when there is none.
    virtual WindowHandle find() = 0;
    virtual void hide(WindowHandle taskbar) = 0;
    // Shows it again without activating it.
    virtual void show(WindowHandle taskbar) = 0;
};

Taskbar& taskbar();

// Found always; hiding and showing do nothing.
class SystemTaskbar : public Taskbar {
public:
    static constexpr WindowHandle kHandle = 1;
    WindowHandle find() override;
    void hide(WindowHandle taskbar) override;
    void show(WindowHandle taskbar) override;
};

class RecordingTaskbar : public Taskbar {
public:
    WindowHandle find() override;
    void hide(WindowHandle taskbar) override;
    void show(WindowHandle taskbar) override;

    WindowHandle handle = 0x7A5C;  // what find() answers
    std::vector<std::string> calls;  // "find", "hide", "show"
};

using TaskbarOverride = ServiceOverride<Taskbar>;

struct TopLevelWindow {
    WindowHandle handle = 0;
    std::string title;  // bytes of the current code page
};

class Windows {
public:
    virtual ~Windows() = default;
    // The top-level windows, first to last.
    virtual std::vector<TopLevelWindow> list() = 0;
    // Asks the window to close, as a close message would; false when there is no such window.
    virtual bool close(WindowHandle window) = 0;
};

Windows& windows();

class SystemWindows : public Windows {
public:
    std::vector<TopLevelWindow> list() override;
    bool close(WindowHandle window) override;
};

class RecordingWindows : public Windows {
public:
    std::vector<TopLevelWindow> list() override;
    bool close(WindowHandle window) override;

    std::vector<TopLevelWindow> windows;  // what list() answers
    std::vector<WindowHandle> closed;
};

using WindowsOverride = ServiceOverride<Windows>;

// The program's title (its text in the desktop's task list and the About box). Kept here rather
// than as Qt's display name, which Qt appends to the title of every window.
void SetApplicationTitle(const QString& title);
const QString& ApplicationTitle();

// Prepares a box for its modal showing: it stays on top, and is transient for the window that
// opens it: its owner's window when that is shown, else the modal box that is up, else the
// active window, else the window the last boxes were opened from, else the program's main window
// (a shown window that is neither a dialog nor owned), else none.
void StandAboveOpener(QWidget* box);

}  // namespace platform
