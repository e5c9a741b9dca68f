#pragma once
// A widget that shows the frames of a VideoPlayer, scaled to the widget; its size hint is the
// clip's size. Black while no clip is open.

#include "platform/qt/VideoPlayer.h"

#include <QPointer>
#include <QWidget>

namespace platform {

class VideoView : public QWidget {
    Q_OBJECT

public:
    explicit VideoView(VideoPlayer* player, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<VideoPlayer> player_;
};

}  // namespace platform
