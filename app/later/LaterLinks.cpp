/*
 * Tracks whether a script counts as running and tells the main window when a question is ready.
 * Run reports at once, or with holdScripts set leaves that to EndScript. Reset clears the state
 * without sending a message.
 */
#include "app/later/LaterLinks.h"

#include "app/keshview/KeshWin.h"

#include "dialogs/Form.h"

#include <QColor>
#include <QPixmap>

#include <cstring>

void TQPX::SetContext(QWidget* owner_, QFrame* panel, TImage* image, TMediaPlayer* player) {
    owner = owner_;
    stagePanel = panel;
    stageImage = image;
    mediaPlayer = player;
}

namespace {
void NotifyOwner(QWidget* owner, uint32_t message) {
    // A null owner, or one that is not a TKeshWin, makes the cast yield null, and no message is
    // sent.
    if (auto* window = qobject_cast<TKeshWin*>(owner))
        window->Dispatch(message);
}
}  // namespace

void TQPX::Run(const char* name, int32_t) {
    runs.push_back(name ? name : "");
    const bool none = !name || !*name || std::strcmp(name, "-") == 0;
    if (holdScripts && !none) {
        running = true;
        return;
    }
    // Cleared before the message goes out, so IsFinished() is already true while the owner handles
    // it.
    running = false;
    NotifyOwner(owner, WM_QUESTIONREADY);
}

void TQPX::EndScript() {
    if (!running)
        return;
    running = false;
    NotifyOwner(owner, WM_QUESTIONREADY);
}

void TQPX::Reset() {
    running = false;
    meterReads = 0;
    ++resets;
}

void TQPX::SetStageSize(int32_t width, int32_t height, uint32_t colour) {
    if (!stageImage || width <= 0 || height <= 0)
        return;
    QPixmap stage(width, height);
    stage.fill(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    stageImage->SetPicture(stage);
}
void TQPX::RestoreBackground() {}
bool TQPX::SaveContext(const char*) { return true; }
bool TQPX::LoadContext(const char*) { return false; }
