#include "app/later/LaterLinks.h"

ioIsam* GroupTable = nullptr;
ioIsam* UserTable = nullptr;

void TQPX::SetContext(QWidget* owner_, QFrame* panel, TImage* image, TMediaPlayer* player) {
    owner = owner_;
    stagePanel = panel;
    stageImage = image;
    mediaPlayer = player;
}

ioIsam::~ioIsam() { Close(); }

bool ioIsam::Close() {
    const bool wasOpen = IsOpen();
    handle = -1;
    return wasOpen;
}

rmIsam::rmIsam(const char* address_, int32_t port_, int32_t timeoutMs_)
    : address(address_ ? address_ : ""), port(port_), timeoutMs(timeoutMs_) {}

bool rmIsam::Connect() { return false; }
