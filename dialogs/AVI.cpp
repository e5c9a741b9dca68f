#include "dialogs/AVI.h"

#include "platform/Path.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/Desktop.h"
#include "platform/qt/VideoPlayer.h"
#include "platform/qt/VideoView.h"
#include "texts/SystemBox.h"

#include <QShowEvent>
#include <QStyle>
#include <QToolButton>

namespace {

// The script's play constants, by mode index: SYNC, ASYNC, LOOP, STOP.
constexpr int kPlayModes[] = {0, 1, 8, 16};
constexpr int kLoopMode = 8;

constexpr int kPanel2Height = 41;

}  // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent), player_(new platform::VideoPlayer(this)) {
    setFixedSize(kBarWidth, kBarHeight);
    struct ButtonInfo {
        QToolButton** button;
        QStyle::StandardPixmap glyph;
        const char* tip;
        void (TMediaPlayer::*action)();
    };
    const ButtonInfo buttons[kButtonCount] = {
        {&PlayButton, QStyle::SP_MediaPlay, "Play", &TMediaPlayer::Play},
        {&PauseButton, QStyle::SP_MediaPause, "Pause", &TMediaPlayer::Pause},
        {&NextButton, QStyle::SP_MediaSkipForward, "Next", &TMediaPlayer::Next},
        {&PrevButton, QStyle::SP_MediaSkipBackward, "Prev", &TMediaPlayer::Previous},
        {&StepButton, QStyle::SP_MediaSeekForward, "Step", &TMediaPlayer::Step},
        {&BackButton, QStyle::SP_MediaSeekBackward, "Back", &TMediaPlayer::Back},
    };
    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setGeometry(i * kButtonWidth, 0, kButtonWidth, kBarHeight);
        button->setIcon(style()->standardIcon(buttons[i].glyph, nullptr, button));
        button->setToolTip(QString::fromLatin1(buttons[i].tip));
        button->setFocusPolicy(Qt::NoFocus);
        // The lambda copies this pointer because the table is local and gone by the time a button
        // is clicked.
        auto action = buttons[i].action;
        connect(button, &QToolButton::clicked, this, [this, action] { (this->*action)(); });
        *buttons[i].button = button;
    }
    connect(player_, &platform::VideoPlayer::finished, this, [this] { notify(nvSuccessful); });
}

TMediaPlayer::~TMediaPlayer() = default;

bool TMediaPlayer::Open() {
    paused_ = false;
    if (!player_->open(platform::NativePath(FileName))) {
        // The player's own report, in the application's box.
        const std::string body = FileName + ":\n" + player_->errorText();
        const std::string caption = platform::FromQString(platform::ApplicationTitle());
        ShowSystemBox(body.c_str(), caption.c_str(), sbError);
        return false;
    }
    attachDisplay();
    return true;
}

void TMediaPlayer::Close() {
    player_->close();
    paused_ = false;
}

void TMediaPlayer::attachDisplay() {
    if (!Display) return;
    // The view is a child of the control it is shown on, so a changed Display needs a new view;
    // otherwise the present one is only resized to the clip.
    if (!view_ || view_->parentWidget() != Display) {
        delete view_;
        view_ = new platform::VideoView(player_, Display);
    }
    view_->setGeometry(0, 0, player_->size().width(), player_->size().height());
    view_->show();
}

QRect TMediaPlayer::DisplayRect() const { return QRect(QPoint(0, 0), player_->size()); }

void TMediaPlayer::notify(MPNotifyValue value) {
    if (!Notify) return;
    // Cleared before the handler runs, since MediaPlayerNotify sets it again. Clearing it
    // afterwards would lose that request, and a loop would stop after its second play.
    Notify = false;
    NotifyValue = value;
    if (OnNotify) OnNotify();
}

void TMediaPlayer::Play() {
    if (!player_->isOpen()) return;
    // Positions count from 0: with 100 frames, 99 is the last, and with AutoRewind off a play from
    // there is dropped.
    if (!AutoRewind && player_->position() + 1 == player_->frameCount()) return;
    paused_ = false;
    attachDisplay();
    player_->play();
}

void TMediaPlayer::Pause() {
    // Tested before isPlaying, because a paused clip is not playing and the second press would
    // return without resuming it.
    if (paused_) {
        Play();
        return;
    }
    if (!player_->isPlaying()) return;
    player_->pause();
    paused_ = true;
    notify(nvAborted);
}

// Halts the clip where it stands, without rewinding, and drops the paused state, so that a later
// Pause does not resume it. Next, Previous, Step and Back come through here before they move.
void TMediaPlayer::Stop() {
    // Read before pause() changes it, so that nvAborted is reported only when a play was really
    // cut short.
    bool wasPlaying = player_->isPlaying();
    player_->pause();
    paused_ = false;
    if (wasPlaying) notify(nvAborted);
}

void TMediaPlayer::Next() {
    Stop();
    player_->seekToEnd();
}

void TMediaPlayer::Previous() {
    Stop();
    player_->rewind();
}

void TMediaPlayer::Step() {
    Stop();
    player_->stepForward();
}

void TMediaPlayer::Back() {
    Stop();
    player_->stepBack();
}

TAVIview::TAVIview(QWidget* owner) : TForm(owner) {
    setObjectName("AVIview");
    setWindowTitle("AVIview");
    // No border icons, above the other windows; it never takes the keyboard from the window it
    // plays for, whose answer keys go on working while the clip plays.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    SetClientSize(202, 206);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(8, 8, 186, 137);
    Panel1->setAutoFillBackground(true);
    Panel1->setStyleSheet("background: black");

    Panel2 = new QFrame(this);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setGeometry(8, 152, 186, kPanel2Height);

    MediaPlayer = new TMediaPlayer(Panel2);
    MediaPlayer->move((Panel2->width() - MediaPlayer->width()) / 2, (kPanel2Height - TMediaPlayer::kBarHeight) / 2);
    MediaPlayer->Display = Panel1;
    MediaPlayer->OnNotify = [this] { MediaPlayerNotify(); };
}

bool TAVIview::event(QEvent* event) {
    // Where the window system activates it all the same (on showing it, on a click), the
    // keyboard goes back to the window the clip plays for.
    if (event->type() == QEvent::WindowActivate) {
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (owner && owner->isVisible()) owner->activateWindow();
    }
    return TForm::event(event);
}

void TAVIview::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // they must not size the window again or restart the clip.
    if (!event->spontaneous()) FormShow();
}

void TAVIview::FormShow() {
    QRect r = MediaPlayer->DisplayRect();
    Panel1->resize(r.width(), r.height());
    // The 15 is Panel1's top of 8 plus a gap of 7. A clip of 320 by 240 puts Panel2 at y 255 and
    // asks for an outer window of 340 by 331.
    Panel2->move(Panel2->x(), Panel1->height() + 15);
    Panel2->resize(Panel1->width(), Panel2->height());
    SetWindowSize(Panel1->width() + 20, Panel1->height() + Panel2->height() + 50);
    // Integer division truncates toward zero: a clip narrower than the bar lets it hang out on
    // both sides.
    MediaPlayer->move((Panel2->width() - MediaPlayer->width()) / 2, MediaPlayer->y());
    MediaPlayer->Play();
    MediaPlayer->Notify = true;
}

void TAVIview::MediaPlayerNotify() {
    // Only a play that ran to its end starts over, so that a looping clip can be paused; the
    // notification stays asked for, so that the loop goes on once the clip plays on.
    if (!loop) return;
    if (MediaPlayer->NotifyValue == nvSuccessful) MediaPlayer->Play();
    MediaPlayer->Notify = true;
}

void PlayAvi(TAVIview* window, int left, int top, int mode, const char* fileName) {
    window->MediaPlayer->FileName = fileName ? fileName : "";
    // On failure the window is neither moved nor shown, and loop keeps its old value.
    if (!window->MediaPlayer->Open()) return;
    window->MediaPlayer->AutoOpen = true;
    window->MediaPlayer->Wait = false;
    window->MediaPlayer->Shareable = true;
    window->move(left, top);
    // The range test comes first, so that a mode outside 0 to 3 means no loop and never indexes
    // the table; mode 2 finds 8 and loops. It is set before show(), which starts the play.
    window->loop = mode >= 0 && mode < int(std::size(kPlayModes)) && kPlayModes[mode] == kLoopMode;
    window->show();
}
