#include "app/later/LaterLinks.h"

void TQPX::SetContext(QWidget* owner_, QFrame* panel, TImage* image, TMediaPlayer* player) {
    owner = owner_;
    stagePanel = panel;
    stageImage = image;
    mediaPlayer = player;
}
