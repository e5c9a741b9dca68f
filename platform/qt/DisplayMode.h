#pragma once
// The display: its current mode, and changing the mode as Windows could (test the request, apply
// it for the session, store it, restart the system when the change needs one). On Linux the
// display server owns the mode and a program cannot change it, so the system display answers
// every request as a mode it does not support; the program then takes its "not changed" path.
//
//   platform::DisplayMode mode = platform::display().current();
//
// Tests install a RecordingDisplay with DisplayOverride to set the outcomes and see what was
// asked.

#include "platform/qt/ServiceOverride.h"

#include <string>
#include <vector>

namespace platform {

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    bool operator==(const DisplayMode&) const = default;
};

// Outcomes of a display-mode change, as Windows reported them.
enum class DisplayChange {
    Successful,  // done (or, in test mode, possible)
    Restart,     // the system must restart for the mode to take effect
    Failed,      // the driver failed the mode
    BadMode,     // the mode is not supported
    NotUpdated,  // the mode could not be stored
    BadFlags,    // the request was refused as malformed
    BadParam,    // the same, for its parameters
};

class Display {
public:
    virtual ~Display() = default;
    // The primary screen's size in pixels and colour depth.
    virtual DisplayMode current() = 0;
    // Whether the mode could be set, without setting it.
    virtual DisplayChange test(const DisplayMode& mode) = 0;
    // Sets the mode for this session, without storing it.
    virtual DisplayChange apply(const DisplayMode& mode) = 0;
    // Stores the mode as the one the system starts with.
    virtual DisplayChange store(const DisplayMode& mode) = 0;
    // Restarts the system; false when it will not.
    virtual bool restartSystem() = 0;
};

// The display in use: the system's, unless a test installed another.
Display& display();

// The primary screen through Qt; every change answers BadMode, and the system is never restarted.
class SystemDisplay : public Display {
public:
    DisplayMode current() override;
    DisplayChange test(const DisplayMode& mode) override;
    DisplayChange apply(const DisplayMode& mode) override;
    DisplayChange store(const DisplayMode& mode) override;
    bool restartSystem() override;
};

// Answers with fixed outcomes and records every call; changes nothing.
class RecordingDisplay : public Display {
public:
    struct Call {
        std::string what;  // "test", "apply", "store", "restart"
        DisplayMode mode;  // empty for "restart"
        bool operator==(const Call&) const = default;
    };

    DisplayMode current() override;
    DisplayChange test(const DisplayMode& mode) override;
    DisplayChange apply(const DisplayMode& mode) override;
    DisplayChange store(const DisplayMode& mode) override;
    bool restartSystem() override;

    // The mode current() reports; a width of 0 reports the system's screen, with bitsPerPixel
    // (when not 0) in place of its depth.
    DisplayMode mode;
    DisplayChange testResult = DisplayChange::BadMode;
    DisplayChange applyResult = DisplayChange::Successful;
    DisplayChange storeResult = DisplayChange::Successful;
    bool restartResult = true;
    std::vector<Call> calls;
};

// Installs a display for its lifetime (a test's scope) and puts the previous one back.
using DisplayOverride = ServiceOverride<Display>;

}  // namespace platform
