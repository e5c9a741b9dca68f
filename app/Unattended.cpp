#include "app/Unattended.h"

#include "app/keshview/KeshWin.h"
#include "app/keshview/WindowTexts.h"
#include "dialogs/AVI.h"
#include "dialogs/ModalHook.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/QtNotices.h"
#include "users/ListUser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>

#include <cstdlib>

namespace {

// How often the main window is looked at; automatic answers come a second or more apart.
constexpr int kWatchMs = 100;
// Passes of 10 ms that a box may stay open after its answer before the hook closes it.
constexpr int kBoxPatience = 100;

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// A label's text as it reads, on one line.
QString Plain(const QLabel* label) {
    QString text = label->text();
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    return text.simplified();
}

// The button that Enter presses: the one with the focus, else the default one, else the first.
QAbstractButton* EnterButton(QDialog& box) {
    auto usable = [](QAbstractButton* b) { return b && b->isVisible() && b->isEnabled(); };
    if (auto* focused = qobject_cast<QAbstractButton*>(box.focusWidget()); usable(focused))
        return focused;
    const QList<QPushButton*> buttons = box.findChildren<QPushButton*>();
    for (QPushButton* b : buttons)
        if (b->isDefault() && usable(b))
            return b;
    for (QPushButton* b : buttons)
        if (usable(b))
            return b;
    return nullptr;
}

}  // namespace

std::unique_ptr<UnattendedRun> UnattendedRun::FromEnvironment() {
    const char* value = std::getenv("KESH_UNATTENDED");
    if (!value || !*value)
        return nullptr;
    const int seconds = std::atoi(value);
    return std::make_unique<UnattendedRun>(seconds > 0 ? seconds : 120, stderr);
}

UnattendedRun::UnattendedRun(int seconds, std::FILE* out) : out_(out) {
    // What the run writes is read as the course's record: Qt's notices about the machine (no
    // sound server, no real display) would stand between its lines.
    platform::QuietenQtNotices();
    answerer_ = std::make_unique<ModalAnswerer>([this](QDialog& box, int pass) { Answer(box, pass); }, kBoxPatience);
    qApp->installEventFilter(this);
    connect(&watch_, &QTimer::timeout, this, [this] { Watch(); });
    watch_.start(kWatchMs);
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this, seconds] {
        Finish(1, "time limit of " + std::to_string(seconds) + " s reached: the run ends");
    });
    limit_.start(seconds * 1000);
}

UnattendedRun::~UnattendedRun() { qApp->removeEventFilter(this); }

std::string UnattendedRun::BoxText(const QDialog& box) {
    std::string text = "\"" + Utf8(box.windowTitle()) + "\"";
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        const QString shown = Plain(label);
        if (!shown.isEmpty())
            text += " " + Utf8(shown);
    }
    return text;
}

bool UnattendedRun::eventFilter(QObject* object, QEvent* event) {
    if (event->type() != QEvent::Show || finished_)
        return false;
    if (UsrList && object == UsrList) {
        // Queued: the list fills itself while it is being shown.
        if (++signInShowings_ == 1)
            QTimer::singleShot(0, this, [this] { SignIn(); });
        else
            QTimer::singleShot(0, this, [this] { Finish(0, "the sign-in list is back: one pass through the course is done"); });
    } else if (auto* clip = qobject_cast<TAVIview*>(object)) {
        const QRect size = clip->MediaPlayer->DisplayRect();
        Say("  clip " + clip->MediaPlayer->FileName + " plays in the video window (" + std::to_string(size.width()) +
            "x" + std::to_string(size.height()) + ")");
    }
    return false;
}

void UnattendedRun::Answer(QDialog& box, int pass) {
    if (pass > 0)
        return;  // answered already; the hook closes a box that stays open
    Say("  box " + BoxText(box));
    if (QAbstractButton* button = EnterButton(box)) {
        Say("    answered " + Utf8(button->text().remove('&')));
        button->click();
    } else {
        Say("    closed");
        box.done(QDialog::Accepted);
    }
}

void UnattendedRun::SignIn() {
    if (!UsrList || !UsrList->isVisible())
        return;
    QTreeWidget* list = UsrList->ListView;
    const int preset = UsrList->Tag > 0 ? (UsrList->Tag & 0xFF) : -1;
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < list->topLevelItemCount() && !row; ++i)
        if (preset < 0 || TUsrList::RowUser(list->topLevelItem(i)) == preset)
            row = list->topLevelItem(i);
    if (!row) {
        Finish(2, "the sign-in list shows no user to sign in" +
                      (preset > 0 ? " (user " + std::to_string(preset) + " asked for)" : std::string()));
        return;
    }
    Say("sign-in: " + Utf8(UsrList->lblGroup->text()) + ", " + Utf8(row->text(ucName)));
    list->setCurrentItem(row);
    UsrList->ListViewClick();
}

void UnattendedRun::Watch() {
    if (!KeshWin || finished_)
        return;
    // The last question's result and score first, then the question that follows it.
    const std::string caption = Utf8(Plain(PanelCaption(KeshWin->Panel2)));
    if (caption != caption_) {
        caption_ = caption;
        if (!caption.empty())
            Say("  " + caption);
    }
    const std::vector<std::string> panels = StatusPanelTexts(KeshWin->StatusBar);
    if (panels.size() >= 2) {
        const std::string score = Utf8(platform::ToQString(panels[panels.size() - 2]));
        if (score != score_) {
            score_ = score;
            Say("  " + score);
        }
    }
    if (KeshWin->Label40->isVisible()) {
        const std::string question = Utf8(Plain(KeshWin->Label40));
        if (question != question_) {
            question_ = question;
            Say("question " + std::to_string(KeshWin->userRecord.question) + ": " + question);
        }
    }
}

void UnattendedRun::Finish(int code, const std::string& why) {
    if (finished_)
        return;
    Watch();
    finished_ = true;
    exitCode_ = code;
    Say(why);
    watch_.stop();
    limit_.stop();
    // The pass is over: the window closes as a trainee closes it (its question is answered
    // here too). At the time limit the run just stops.
    if (code == 0 && KeshWin && KeshWin->isVisible())
        KeshWin->close();
    QCoreApplication::exit(code);
}

void UnattendedRun::Say(const std::string& line) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}
