#pragma once
// The floating window in which a stage script plays a video clip. It sizes itself to the clip
// when it is shown, plays it, and plays it again whenever it ends while loop is set. It never
// keeps the keyboard: that stays with the window it plays for (its owner).
//
//   PlayAvi(view, 100, 50, 2, "AVI\\PUMP.AVI");   // at (100, 50), looping
//
// The clip's picture and its sound track come from platform's video player.

#include "dialogs/Form.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <string>

namespace platform {
class VideoPlayer;
class VideoView;
}  // namespace platform

class QToolButton;

// How the last command that asked for a notification ended.
enum MPNotifyValue { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

// The player control: a bar of six buttons (Play, Pause, Next, Prev, Step, Back) that drives a
// clip shown on its display control. Every command returns at once; with Notify set, the end of
// a play (or its interruption) is reported through OnNotify, and Notify is cleared.
class TMediaPlayer : public QWidget {
    Q_OBJECT

public:
    static constexpr int kButtonWidth = 28, kButtonCount = 6;
    static constexpr int kBarWidth = kButtonWidth * kButtonCount + 1, kBarHeight = 30;

    explicit TMediaPlayer(QWidget* parent);
    ~TMediaPlayer() override;

    std::string FileName;  // the clip, a path in the program's form
    QWidget* Display = nullptr;  // the control the clip is shown on, filled by the picture
    bool AutoOpen = false;
    bool AutoRewind = true;  // a play that starts at the end starts over
    bool Wait = false;       // commands return at once whatever it says
    bool Shareable = false;
    bool Notify = false;
    MPNotifyValue NotifyValue = nvSuccessful;
    std::function<void()> OnNotify;

    // Opens FileName; on failure the player's own error box is shown and false returned.
    bool Open();
    void Close();
    void Play();
    void Pause();  // pauses a play; resumes a paused one
    void Stop();
    void Next();      // to the end of the clip
    void Previous();  // to its start
    void Step();      // one frame on
    void Back();      // one frame back

    // The clip's own size at the top left; empty when nothing is open.
    QRect DisplayRect() const;
    platform::VideoPlayer& Player() { return *player_; }

    QToolButton* PlayButton;
    QToolButton* PauseButton;
    QToolButton* NextButton;
    QToolButton* PrevButton;
    QToolButton* StepButton;
    QToolButton* BackButton;

private:
    void attachDisplay();
    void notify(MPNotifyValue value);

    platform::VideoPlayer* player_;
    platform::VideoView* view_ = nullptr;
    bool paused_ = false;
};

class TAVIview : public TForm {
    Q_OBJECT

public:
    explicit TAVIview(QWidget* owner = nullptr);

    QFrame* Panel1;
    QFrame* Panel2;
    TMediaPlayer* MediaPlayer;

    bool loop = false;

    void FormShow();
    void MediaPlayerNotify();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// Opens the clip in the window, places the window at (left, top) and shows it without waiting;
// the clip plays again whenever it ends when the mode index (0 to 3: SYNC, ASYNC, LOOP, STOP)
// selects LOOP.
void PlayAvi(TAVIview* window, int left, int top, int mode, const char* fileName);
