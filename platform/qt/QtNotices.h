#pragma once
// Qt's notices about the machine rather than about the program: on a machine without a sound
// server Qt Multimedia says "PulseAudioService: pa_context_connect() failed" when it first looks
// for an output, and a platform without a real display (the offscreen one) says "This plugin
// does not support ..." whenever a window's size limits change, a window is raised or a box
// grabs the keyboard (propagateSizeHints(), raise(), grabbing the keyboard). They are warnings
// of Qt's default logging category, which carries the real warnings too, so no logging rule can
// switch them off alone: a message handler drops exactly these texts and hands every other
// message on to the handler that was in place.
//
//   platform::QuietenQtNotices();   // once, early in main()

#include <QString>

namespace platform {

// Installs the handler (once; later calls do nothing).
void QuietenQtNotices();

// Whether a message is one of the machine's notices that the handler drops.
bool IsQtMachineNotice(const QString& message);

}  // namespace platform
