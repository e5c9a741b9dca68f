/*
 * Reports the primary screen's mode through Qt and turns down every change, while the recording
 * variant logs each request and returns a preset outcome. display() chooses between them on each
 * call, so an override takes effect from the next call.
 */
#include "platform/qt/DisplayMode.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

Display& display() {
    if (Display* standIn = DisplayOverride::installed())
        return *standIn;
    static SystemDisplay system;
    return system;
}

DisplayMode SystemDisplay::current() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the result is all zeros, so callers must expect a width of 0.
    if (!screen)
        return {};
    const QSize size = screen->size();
    return {size.width(), size.height(), screen->depth()};
}

DisplayChange SystemDisplay::test(const DisplayMode&) { return DisplayChange::BadMode; }
DisplayChange SystemDisplay::apply(const DisplayMode&) { return DisplayChange::BadMode; }
DisplayChange SystemDisplay::store(const DisplayMode&) { return DisplayChange::BadMode; }
bool SystemDisplay::restartSystem() { return false; }

DisplayMode RecordingDisplay::current() {
    // Width alone decides: {0, 600, 8} on a 1920x1080 screen of depth 24 gives {1920, 1080, 8},
    // the 600 being ignored.
    if (mode.width != 0)
        return mode;
    DisplayMode screen = SystemDisplay().current();
    if (mode.bitsPerPixel != 0)
        screen.bitsPerPixel = mode.bitsPerPixel;
    return screen;
}

DisplayChange RecordingDisplay::test(const DisplayMode& request) {
    calls.push_back({"test", request});
    return testResult;
}

DisplayChange RecordingDisplay::apply(const DisplayMode& request) {
    calls.push_back({"apply", request});
    return applyResult;
}

DisplayChange RecordingDisplay::store(const DisplayMode& request) {
    calls.push_back({"store", request});
    return storeResult;
}

bool RecordingDisplay::restartSystem() {
    calls.push_back({"restart", {}});
    return restartResult;
}

}  // namespace platform
