#include "app/keshview/KeshWin.h"

#include "app/keshview/Application.h"
#include "dialogs/AVI.h"
#include "dialogs/Form.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

// Set by CreateForms before FormCreate runs, and null again after DestroyForms.
TKeshWin* KeshWin = nullptr;

namespace {

// The new widget is a child of parent, which deletes it under Qt's ownership rules. The position
// counts from the parent's corner, so a button on Panel4 moves along with Panel4.
template <class W, class P>
W* Make(P* parent, const char* name, int left, int top, int width, int height) {
    W* widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

// The action belongs to parent but appears nowhere until it is added to a menu or the menu bar.
QAction* MakeAction(QObject* parent, const char* name, const char* caption) {
    auto* action = new QAction(parent);
    SetMenuCaption(action, QString::fromLatin1(caption));
    action->setObjectName(name);
    return action;
}

// An info bubble that reports a press of the mouse.
class InfoLabel : public QLabel {
public:
    // The window is passed separately because the label's parent is the panel it stands on, not
    // the main window.
    InfoLabel(QWidget* parent, TKeshWin* window) : QLabel(parent), window_(window) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QLabel::mousePressEvent(event);
        window_->InfoTextMouseDown();
    }

private:
    TKeshWin* window_;
};

// The client area: the stage fills it above the button bar whatever size the display check
// gives the window; the answer panel and the buttons keep to the right edge.
class ClientArea : public QWidget {
public:
    using QWidget::QWidget;
    // While this is empty a resize moves nothing. The window sets it only when all its controls
    // exist, because LayOutClient uses their pointers without checking them.
    std::function<void(QSize)> onResize;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (onResize)
            onResize(size());
    }
};

}  // namespace

TKeshWin::TKeshWin(QWidget* owner) : QMainWindow(owner) {
    setObjectName("KeshWin");
    setWindowTitle("KeshWin");
    // The window has a fixed size (the display check gives it): no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto* client = new ClientArea(this);
    client->setObjectName("client");
    setCentralWidget(client);

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    setMenuBar(MainMenu);
    Help = new QMenu("&Help", this);
    Help->setObjectName("Help");
    Topics = MakeAction(this, "Topics", "&Topics");
    N1 = MakeAction(this, "N1", "-");
    AboutMe = MakeAction(this, "AboutMe", "&About");
    Quit = MakeAction(this, "Quit", "&Quit");
    Language = new QMenu("&Language", this);
    Language->setObjectName("Language");
    Option = new QMenu("&Option", this);
    Option->setObjectName("Option");
    Reset = MakeAction(this, "Reset", "&Reset");
    Reset->setEnabled(false);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    setStatusBar(StatusBar);

    Panel1 = Make<QFrame>(client, "Panel1", 0, 0, 759, 470);
    Panel2 = Make<QFrame>(client, "Panel2", 0, 470, 759, 56);
    Panel4 = Make<QFrame>(Panel1, "Panel4", 479, 8, 272, 454);
    PanelInfo = Make<QFrame>(Panel1, "PanelInfo", 8, 398, 463, 64);
    Panel11 = Make<QFrame>(Panel2, "Panel11", 8, 4, 300, 48);
    for (QFrame* panel : {Panel4, PanelInfo, Panel11})
        panel->setFrameShape(QFrame::StyledPanel);
    Panel4->hide();
    PanelInfo->hide();

    BitBtn1 = Make<TBitBtn>(Panel2, "BitBtn1", 584, 14, 66, 28);
    BitBtn2 = Make<TBitBtn>(Panel2, "BitBtn2", 685, 14, 66, 28);
    BitBtn3 = Make<TBitBtn>(Panel11, "BitBtn3", 4, 10, 66, 28);
    BitBtn4 = Make<TBitBtn>(Panel11, "BitBtn4", 76, 10, 66, 28);
    BitBtn5 = Make<TBitBtn>(Panel4, "BitBtn5", 8, 416, 80, 28);
    BitBtn6 = Make<TBitBtn>(Panel4, "BitBtn6", 184, 416, 80, 28);
    BitBtn7 = Make<TBitBtn>(Panel11, "BitBtn7", 148, 10, 66, 28);
    BitBtn1->setText("&Next");
    BitBtn2->setText("&Stop");
    BitBtn5->setText("&Next");
    BitBtn6->setText("&Stop");
    for (TBitBtn* button : {BitBtn3, BitBtn4, BitBtn5, BitBtn6, BitBtn7})
        button->hide();
    BitBtn1->setEnabled(false);

    Label40 = Make<QLabel>(Panel1, "Label40", 8, 8, 463, 24);
    Label1 = Make<QLabel>(Panel4, "Label1", 48, 8, 216, 56);
    Label2 = Make<QLabel>(Panel4, "Label2", 48, 72, 216, 56);
    Label3 = Make<QLabel>(Panel4, "Label3", 48, 136, 216, 56);
    Label4 = Make<QLabel>(Panel4, "Label4", 48, 200, 216, 56);
    Label5 = Make<QLabel>(Panel4, "Label5", 48, 264, 216, 56);
    Label6 = Make<QLabel>(Panel4, "Label6", 48, 328, 216, 56);
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6})
        label->setWordWrap(true);
    Label40->hide();
    InfoText = new InfoLabel(PanelInfo, this);
    InfoText->setObjectName("InfoText");
    InfoText->setGeometry(4, 4, 455, 56);
    InfoText->setWordWrap(true);
    InfoText->setCursor(Qt::PointingHandCursor);
    Label = Make<QLabel>(Panel1, "Label", 8, 36, 463, 24);
    Label->hide();

    // The stage picture is a control of its own under the question panel, so that it still shows
    // (behind the sign-in list) while the question panel is hidden.
    Image = Make<TImage>(client, "Image", 0, 0, 759, 470);
    Image->lower();

    MediaPlayer = Make<TMediaPlayer>(Panel1, "MediaPlayer", 8, 8, TMediaPlayer::kBarWidth, TMediaPlayer::kBarHeight);
    MediaPlayer->hide();

    Messages = MakeAction(this, "Messages", "&Messages");
    Messages->setCheckable(true);
    Config = MakeAction(this, "Config", "&Config");

    BitBtn8 = Make<TBitBtn>(Panel2, "BitBtn8", 508, 14, 66, 28);
    BitBtn9 = Make<TBitBtn>(Panel4, "BitBtn9", 96, 416, 80, 28);
    BitBtn8->setText("&Prev");
    BitBtn9->setText("&Prev");
    BitBtn8->hide();
    BitBtn9->hide();
    SpeedButton1 = Make<QToolButton>(Panel11, "SpeedButton1", 220, 10, 28, 28);
    BitBtn10 = Make<TBitBtn>(Panel11, "BitBtn10", 252, 10, 44, 28);
    SpeedButton1->hide();
    BitBtn10->hide();

    Button1 = Make<QPushButton>(Panel4, "Button1", 8, 16, 32, 32);
    Button2 = Make<QPushButton>(Panel4, "Button2", 8, 80, 32, 32);
    Button3 = Make<QPushButton>(Panel4, "Button3", 8, 144, 32, 32);
    Button5 = Make<QPushButton>(Panel4, "Button5", 8, 272, 32, 32);
    Button6 = Make<QPushButton>(Panel4, "Button6", 8, 336, 32, 32);
    Button4 = Make<QPushButton>(Panel4, "Button4", 8, 208, 32, 32);
    QPushButton* answers[] = {Button1, Button2, Button3, Button4, Button5, Button6};
    for (int i = 0; i < 6; ++i)
        answers[i]->setText(QString::number(i + 1));

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(3000);

    // The menu bar: Language, Config, Option (Reset, Messages), Help (Topics, N1, AboutMe), Quit.
    MainMenu->addMenu(Language);
    MainMenu->addAction(Config);
    MainMenu->addMenu(Option);
    Option->addAction(Reset);
    Option->addAction(Messages);
    MainMenu->addMenu(Help);
    Help->addAction(Topics);
    Help->addAction(N1);
    Help->addAction(AboutMe);
    MainMenu->addAction(Quit);
    Config->setVisible(false);
    Option->menuAction()->setVisible(false);

    // The client area below the menu bar; the display check fixes the final size.
    resize(759, 548 + MainMenu->sizeHint().height());

    // Handlers.
    connect(Timer, &QTimer::timeout, this, [this] { CommencerClick(); });
    connect(Topics, &QAction::triggered, this, [this] { TopicsClick(); });
    connect(AboutMe, &QAction::triggered, this, [this] { AboutMeClick(); });
    connect(Quit, &QAction::triggered, this, [this] { QuitClick(); });
    connect(Reset, &QAction::triggered, this, [this] { ResetClick(); });
    connect(Messages, &QAction::triggered, this, [this] { MessagesClick(); });
    connect(Config, &QAction::triggered, this, [this] { ConfigClick(); });
    for (QPushButton* button : {Button1, Button2, Button3, Button4, Button5, Button6})
        connect(button, &QPushButton::clicked, this, [this, button] { ButtonClick(button); });
    BitBtn1->OnClick = [this] { BitBtn1Click(); };
    BitBtn5->OnClick = [this] { BitBtn1Click(); };
    BitBtn8->OnClick = [this] { BitBtn8Click(); };
    BitBtn9->OnClick = [this] { BitBtn8Click(); };
    BitBtn2->OnClick = [this] { BitBtn2Click(); };
    BitBtn6->OnClick = [this] { BitBtn2Click(); };
    BitBtn3->OnClick = [this] { BitBtn3Click(); };
    BitBtn4->OnClick = [this] { BitBtn4Click(); };
    BitBtn7->OnClick = [this] { BitBtn7Click(); };
    BitBtn10->OnClick = [this] { BitBtn7Click(); };
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    MediaPlayer->OnNotify = [this] { MediaPlayerNotify(); };
    Panel11->hide();
    client->onResize = [this](QSize size) { LayOutClient(size); };
}

// Fits the controls to a new client size. Going from 759 to 1000x715 gives a shift of 241 and a
// stage height of 659: BitBtn1 moves from 584 to 825, Panel4 goes to x 720 and PanelInfo to y 587.
void TKeshWin::LayOutClient(QSize size) {
    constexpr int kBarHeight = 56;
    const int width = size.width(), stageHeight = std::max(0, size.height() - kBarHeight);
    // Must be read before Panel2 gets its new geometry. Afterwards the difference would be 0 and
    // the buttons would stay where they were.
    const int shift = width - Panel2->width();  // the buttons' distance from the right edge stays
    Panel1->setGeometry(0, 0, width, stageHeight);
    Panel2->setGeometry(0, stageHeight, width, kBarHeight);
    Image->setGeometry(0, 0, width, stageHeight);
    Panel4->move(width - 8 - Panel4->width(), Panel4->y());
    // On a stage less than 72 pixels high the result would be negative, so the bubble is held at
    // the top edge.
    PanelInfo->move(PanelInfo->x(), std::max(0, stageHeight - 8 - PanelInfo->height()));
    for (QWidget* button : {static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(BitBtn2),
                            static_cast<QWidget*>(BitBtn8)})
        button->move(button->x() + shift, button->y());
}

// FormDestroy runs here unless destroyed_ is already set. The child controls still exist at this
// point, because Qt deletes them later, in the base class destructor.
TKeshWin::~TKeshWin() {
    if (!destroyed_)
        FormDestroy();
}

// The handlers run on the caller's stack, so the engine or the sign-in list is still inside its
// own call while one of them works.
void TKeshWin::Dispatch(uint32_t message) {
    switch (message) {
    case WM_LISTSELECT:
        OnListSelect();
        break;
    case WM_QUESTIONREADY:
        OnQuestionReady();
        break;
    case WM_STARTSESSION:
        OnStartSession();
        break;
    default:
        break;  // nothing else is sent to the window as a message
    }
}

// The taskbar is dealt with first and FormShow comes last, when the frame has been taken into
// account as far as it is known. Qt also sends a show event when a minimised window is restored,
// so FormShow can run more than once.
void TKeshWin::showEvent(QShowEvent* event) {
    WndProc(WM_SHOWWINDOW, 1);
    QMainWindow::showEvent(event);
    FitFrameToResolution();
    FormShow();
}

// A window manager frames the window after it is shown; the move that follows tells.
void TKeshWin::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    FitFrameToResolution();
}

void TKeshWin::hideEvent(QHideEvent* event) {
    WndProc(WM_SHOWWINDOW, 0);
    QMainWindow::hideEvent(event);
}

// FormCloseQuery can refuse by clearing canClose. The event is then ignored, the window stays open
// and FormClose does not run.
void TKeshWin::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // A confirmed close ends the program, whatever other window is still showing (the sign-in
    // list has no close button of its own).
    if (Application)
        Application->Terminate();
}

void TKeshWin::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Only a key that gives one character below 0x100 goes to FormKeyPress: "é" (0xE9) does, while
    // "€" (0x20AC) or an arrow key, which has no text, is left to QMainWindow.
    if (text.size() == 1 && text[0].unicode() < 0x100) {
        // FormKeyPress takes a reference, but a change it makes ends with this local variable, and
        // the event is accepted either way.
        char key = static_cast<char>(text[0].unicode());
        FormKeyPress(key);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// These buttons stand on the stage for the scripts' use; their clicks do nothing.
void TKeshWin::BitBtn3Click() {}
void TKeshWin::BitBtn4Click() {}
void TKeshWin::BitBtn7Click() {}
void TKeshWin::SpeedButton1Click() {}

// Goes through closeEvent, so the menu entry is subject to the same FormCloseQuery check as the
// window's close button.
void TKeshWin::QuitClick() { close(); }

// The notice carries no argument, so the player is hidden whatever caused it.
void TKeshWin::MediaPlayerNotify() { MediaPlayer->hide(); }
