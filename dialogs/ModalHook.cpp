/*
 * Drives modal dialogs from code while they run. An application-wide event filter sees a dialog
 * open and queues the first pass, which repeats until the dialog closes or patience runs out.
 * Living answerers form a stack through innermost and outer_, so they must end in reverse order of
 * creation.
 */
#include "dialogs/ModalHook.h"

#include "dialogs/Form.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {
ModalAnswerer* innermost = nullptr;
constexpr int kPassIntervalMs = 10;
}  // namespace

class ModalAnswerer::Watcher : public QObject {
public:
    explicit Watcher(ModalAnswerer* owner) : owner_(owner) {}

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && owner_ == innermost) {
            auto* box = qobject_cast<QDialog*>(object);
            if (box && box->isWindow() && box->isModal()) {
                QPointer<QDialog> guarded(box);
                // Queued, so that the box's own loop runs when it is answered.
                QTimer::singleShot(0, this, [this, guarded] { owner_->pass(guarded, 0); });
            }
        }
        return false;
    }

private:
    ModalAnswerer* owner_;
};

ModalAnswerer::ModalAnswerer(Answer answer, int patience)
    : answer_(std::move(answer)), patience_(patience), outer_(innermost), watcher_(new Watcher(this)) {
    innermost = this;
    qApp->installEventFilter(watcher_);
}

ModalAnswerer::~ModalAnswerer() {
    qApp->removeEventFilter(watcher_);
    // Passes still queued die with the watcher, the context object of their timers.
    delete watcher_;
    innermost = outer_;
}

void ModalAnswerer::pass(QPointer<QDialog> box, int n) {
    if (!box || !box->isVisible()) return;
    if (n == 0) ++boxes_;
    // With patience 50, passes 0 to 49 call the answer function and pass 50 closes the box.
    if (n >= patience_) {
        ++unanswered_;
        box->done(mrCancel);
        return;
    }
    if (answer_) answer_(*box, n);
    // The answer may have closed or deleted the box; deletion leaves the QPointer null.
    if (box && box->isVisible())
        QTimer::singleShot(kPassIntervalMs, watcher_, [this, box, n] { pass(box, n + 1); });
}

void ModalAnswerer::Press(QDialog& box, int code) {
    for (TBitBtn* button : box.findChildren<TBitBtn*>())
        if (button->ModalResult == code && button->isVisible() && button->isEnabled()) {
            button->click();
            return;
        }
    box.done(code);
}
