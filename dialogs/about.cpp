#include "dialogs/about.h"

#include "core/Globals.h"
#include "core/PathNames.h"
#include "core/StringHelpers.h"
#include "platform/CodePage.h"
#include "platform/Format.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/Desktop.h"
#include "platform/qt/Launcher.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"
#include "texts/qt/Sounds.h"

#include <QMouseEvent>
#include <QShowEvent>
#include <QUrl>

#include <cstdlib>
#include <cstring>

TApropos* Apropos = nullptr;

namespace {

constexpr unsigned kClosingSound = 10;
constexpr const char* kDesignSize = "designPointSize";  // a label's property

// Starts from the recorded size, not from the label's present font, so that the fitting of one
// showing does not carry over into the next.
void Fit(QLabel* label, const QString& text) { FitLabelText(label, text, label->property(kDesignSize).toInt()); }

// Argument formats of ABOUT.MSG: text 0 takes the year, text 6 the build date and time; the
// texts between take none.
const char* const kAboutFormats[] = {"%d", "", "", "", "", "", "%02d %s %d %s", nullptr};

// The compiler writes __DATE__ with these English abbreviations whatever the language, so they
// serve only to find an index; the name shown comes from ABOUT.MSG.
const char* const kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A pointSize of 0 keeps the size the label already has. The colour goes to WindowText, the role
// in which a QLabel draws its text.
void Style(QLabel* label, int pointSize, bool bold, const QColor& colour) {
    QFont font = label->font();
    if (pointSize) font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The parent owns the widget made here, so the form does not delete it; x and y count from the
// parent's corner, not the form's.
template <class W>
W* Make(QWidget* parent, const char* name, int x, int y, int width, int height) {
    W* widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(x, y, width, height);
    return widget;
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

std::string MailUrl(const std::string& address, const std::string& subject) {
    const QByteArray to = QUrl::toPercentEncoding(QString::fromStdString(address), "@");
    // The subject "A & B" makes the result end in "?Subject=A%20%26%20B"; a bare & would begin
    // another field.
    const QByteArray about = QUrl::toPercentEncoding(QString::fromStdString(subject));
    return "mailto:" + to.toStdString() + "?Subject=" + about.toStdString();
}

// ---- TLinkLabel ----

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    QFont font = this->font();
    font.setUnderline(true);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    setPalette(palette);
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

// A click is a left press followed by a left release inside the label; dragging off it before
// letting go cancels the click.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    // OnClick comes last because it may close the dialog; by then pressed_ is cleared and the base
    // class has finished with the event.
    if (click && OnClick) OnClick();
}

// ---- TApropos ----

TApropos::TApropos(QWidget* owner) : TForm(owner), buildDate(__DATE__), buildTime(__TIME__) {
    setObjectName("Apropos");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    SetClientSize(409, 320);

    Panel1 = Make<QFrame>(this, "Panel1", 8, 8, 393, 267);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel2 = Make<QFrame>(Panel1, "Panel2", 2, 2, 389, 72);
    Panel2->setAutoFillBackground(true);
    QPalette white = Panel2->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel2->setPalette(white);
    Label1 = Make<QLabel>(Panel2, "Label1", 10, 4, 370, 30);
    Style(Label1, 16, true, Qt::red);
    Label2 = Make<QLabel>(Panel2, "Label2", 10, 36, 370, 16);
    Style(Label2, 0, true, QColor(0, 0, 128));
    Label6 = Make<QLabel>(Panel2, "Label6", 10, 53, 370, 16);
    Style(Label6, 0, true, QColor(0, 0, 128));
    Image1 = Make<TImage>(Panel1, "Image1", 10, 82, 64, 64);
    Image1->Stretch = true;
    Image1->Proportional = true;  // a product picture of any shape, not squashed into the square
    Bevel1 = Make<QFrame>(Panel1, "Bevel1", 82, 80, 300, 82);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Label3 = Make<QLabel>(Panel1, "Label3", 88, 86, 288, 17);
    Style(Label3, 0, true, palette().color(QPalette::WindowText));
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Label4 = Make<QLabel>(Panel1, "Label4", 88, 106, 288, 52);
    Label4->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label4->setWordWrap(true);
    Label7 = Make<QLabel>(Panel1, "Label7", 10, 172, 120, 17);
    Label7->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label8 = Make<TLinkLabel>(Panel1, "Label8", 138, 172, 240, 17);
    Label8->setText(kMailAddress);
    Label8->OnClick = [this] { Label8Click(); };
    Label9 = Make<QLabel>(Panel1, "Label9", 10, 194, 120, 17);
    Label9->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label10 = Make<TLinkLabel>(Panel1, "Label10", 138, 194, 240, 17);
    Label10->setText(kWebAddress);
    Label10->OnClick = [this] { Label10Click(); };
    Label5 = Make<QLabel>(Panel1, "Label5", 10, 216, 120, 27);
    Label5->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label5->setWordWrap(true);
    Label11 = Make<TLinkLabel>(Panel1, "Label11", 138, 216, 240, 17);
    Label11->setText(kContactName);
    Label11->OnClick = [this] { Label11Click(); };
    Label12 = Make<QLabel>(Panel1, "Label12", 10, 244, 120, 17);
    Label12->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label13 = Make<QLabel>(Panel1, "Label13", 138, 244, 240, 17);
    Button1 = Make<QPushButton>(this, "Button1", 8, 282, 120, 27);
    Button1->hide();
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Button2 = Make<QPushButton>(this, "Button2", 136, 282, 120, 27);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    BitBtn1 = Make<TBitBtn>(this, "BitBtn1", 316, 282, 85, 27);
    BitBtn1->SetKind(bkOK);
    BitBtn1->setDefault(true);

    // Each label's text is fitted to it from the size it was designed at.
    for (QLabel* label : findChildren<QLabel*>()) label->setProperty(kDesignSize, label->font().pointSize());

    FormCreate();
}

TApropos::~TApropos() { FormDestroy(); }

void TApropos::FormCreate() {
    aboutTexts = new TMessages();
    // The copy is cut to the buffer's 259 characters if need be and is always terminated; an empty
    // result means no program and hides the button.
    std::snprintf(msinfoPath, sizeof msinfoPath, "%s", platform::SystemInformationProgram().c_str());
    Button1->setVisible(msinfoPath[0] != 0);
}

void TApropos::FormDestroy() {
    delete aboutTexts;
    aboutTexts = nullptr;
}

void TApropos::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when the window is
    // restored; the texts are reloaded only for the program's own showing. FormShow precedes the
    // centring because it changes the window's size.
    if (!event->spontaneous()) {
        FormShow();
        CentreOnScreen();
    }
}

void TApropos::FormShow() {
    char path[260];
    platform::FormatC(path, sizeof path, "MSG\\%s\\%s.MSG", Settings.Get(ckLanguage), "ABOUT");
    // A language that is not a plain code names no file: the texts stay empty, as when missing.
    if (IsPlainSetting(ckLanguage))
        aboutTexts->Open(path, 0);
    else
        aboutTexts->Close();
    aboutTexts->checksumModulus = ProgramTextKey;
    aboutTexts->SetFormats(kAboutFormats);
    aboutTexts->verbose = (OptionFlags & ofDiagnostic) ? 1 : 0;
    auto text = [this](uint32_t n) { return platform::ToQString(aboutTexts->Get(n)); };

    TArray<char*> months;
    Split(months, aboutTexts->Get(atMonths), '\n');
    int month = 0;
    while (month < 12 && std::strncmp(buildDate, kMonthAbbreviations[month], 3) != 0) ++month;
    const std::string monthName = month < 12 ? TextAt(months, months.lower + month) : "";
    FreeTexts(months);
    const int day = std::atoi(buildDate + 4);
    const int year = std::atoi(buildDate + 7);

    const QString lastRowValue = text(atLastRowValue);
    const bool shortLayout = lastRowValue == "?";
    // Label5's height belongs to the layout, so it is set before its text is fitted.
    Label5->resize(Label5->width(), shortLayout ? 17 : 27);

    Fit(Label1, platform::ApplicationTitle());
    Fit(Label2, platform::ToQString(aboutTexts->Get(atBuilt, day, monthName.c_str(), year, buildTime)));
    Fit(Label3, platform::ToQString(aboutTexts->Get(atBuildYear, year)));
    Fit(Label4, text(atNotice));
    Fit(Label7, text(atMailRow));
    Fit(Label9, text(atWebRow));
    Fit(Label5, text(atContactRow));
    Fit(Label12, text(atLastRow));
    Fit(Label13, lastRowValue);

    Label12->setVisible(!shortLayout);
    Label13->setVisible(!shortLayout);
    SetWindowSize(width() + (frameGeometry().width() - geometry().width()), shortLayout ? 331 : 340);
    Panel1->resize(Panel1->width(), shortLayout ? 257 : 267);
    for (QWidget* button : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2), static_cast<QWidget*>(BitBtn1)})
        button->move(button->x(), shortLayout ? 272 : 282);

    Fit(Label6, text(atProduct));
    Button1->setText(text(atSystemInfo));
    Button2->setText(text(atButton2));
    BitBtn1->setText(text(atOk));
    BitBtn1->setFocus();
}

void TApropos::FormClose() { PlayMessageSound(kClosingSound, pfAsync); }

void TApropos::done(int result) {
    // A dialog that is already hidden plays no second sound.
    if (isVisible()) FormClose();
    TForm::done(result);
}

void TApropos::reject() {
    char key = 27;
    FormKeyPress(key);
}

void TApropos::FormKeyPress(char& key) {
    if (key == 27) close();
}

void TApropos::Button1Click() {
    close();
    // The argument list is the path itself and one empty argument; whether it starts is not
    // looked at.
    if (msinfoPath[0]) platform::launcher().start({msinfoPath, ""});
}

void TApropos::Button2Click() {}

void TApropos::Label8Click() { SendMail(platform::FromQString(Label8->text()).c_str()); }

void TApropos::Label10Click() {
    if (platform::OpenWithDesktop(Utf8(Label10->text()))) BitBtn1->click();
}

// The label shows a fixed name, but the mail goes to the address held in the language's text file.
void TApropos::Label11Click() {
    const std::string address = aboutTexts->Get(atContactMail);
    SendMail(address.c_str());
}

void TApropos::SendMail(const char* address) {
    // Label6 may show its text cut to fit; the subject names the product whole.
    const QString product = platform::ToQString(aboutTexts->Get(atProduct));
    const QString subject = platform::ApplicationTitle() + " [" + product + "]";
    const std::string url = MailUrl(Utf8(platform::ToQString(address)), Utf8(subject));
    if (platform::OpenWithDesktop(url)) BitBtn1->click();
}
