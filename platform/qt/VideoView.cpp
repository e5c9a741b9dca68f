/*
 * Draws the player's current frame stretched over the widget and repaints on each frameChanged;
 * QPointer turns null if the player is destroyed, which leaves black.
 */
#include "platform/qt/VideoView.h"

#include <QPainter>

namespace platform {

VideoView::VideoView(VideoPlayer* player, QWidget* parent) : QWidget(parent), player_(player) {
    // Both branches of paintEvent fill the whole rect, so Qt can skip erasing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (player) connect(player, &VideoPlayer::frameChanged, this, qOverload<>(&QWidget::update));
}

QSize VideoView::sizeHint() const {
    return player_ && player_->isOpen() ? player_->size() : QSize(0, 0);
}

void VideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (player_ && !player_->frame().isNull())
        painter.drawImage(rect(), player_->frame());
    else
        painter.fillRect(rect(), Qt::black);
}

}  // namespace platform
