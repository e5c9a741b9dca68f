#include "dialogs/MsgBox.h"

#include "core/Globals.h"
#include "core/PathNames.h"
#include "core/StringHelpers.h"
#include "core/BFile.h"
#include "platform/Path.h"
#include "platform/qt/CodePageText.h"
#include "texts/SystemBox.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"
#include "texts/qt/Sounds.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QShowEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

TWinBox* WinBox = nullptr;

namespace {

constexpr const char* kSoundNames = "MSG\\SND.MSG";
constexpr const char* kPictureCaption = "MSGBOX";

// Texts of MSG\SND.MSG the box plays.
constexpr uint32_t kClosingSound = 10;

constexpr int kLabelLeft = 50, kLabelTop = 15, kLabelWidth = 215, kLabelHeight = 40;
constexpr int kImageLeft = 10, kImageTop = 15;
constexpr int kButtonWidth = 73, kButtonHeight = 25;
constexpr int kButtonGap = 15;      // between neighbouring buttons
constexpr int kPairShift = 30;      // a pair of buttons moves together by this much each
constexpr int kButtonsBelowLabel = 34;
constexpr int kWidestLine = 550;    // lines this wide or wider wrap instead of widening the box
// Room left on the screen for the window's title bar and borders: the box never grows taller
// than the screen minus this.
constexpr int kWindowFrameAllowance = 40;

std::string PicturePath(const char* name) {
    char path[260];
    std::snprintf(path, sizeof path, "BMP\\%s.BMP", name ? name : "");
    return path;
}

bool PictureExists(const std::string& path) {
    std::error_code ec;
    // The folder test comes first, so a path that leaves the folder never reaches the disk. The
    // error_code overload returns false on a file system failure instead of throwing.
    return StaysInside(path.c_str()) && std::filesystem::is_regular_file(platform::NativePath(path), ec);
}

// The picture of a file; null when the file is missing or cannot be read as a picture.
QPixmap ReadPicture(const std::string& path) {
    if (!PictureExists(path)) return QPixmap();
    return QPixmap(QString::fromStdString(platform::NativePath(path)));
}

// The path of MSGBOX.MSG for a language; empty for a language that would leave MSG\.
std::string TextsPathFor(const char* language) {
    if (!IsPlainSetting(ckLanguage, language)) return {};
    char path[260];
    std::snprintf(path, sizeof path, "MSG\\%s\\%s.MSG", language, "MSGBOX");
    return path;
}

// A relative path as the message files complete it: under the program's folder.
std::string UnderProgramFolder(const std::string& path) {
    // With the program at C:\APP\RUN.EXE, "MSG\X\MSGBOX.MSG" becomes "C:\APP\MSG\X\MSGBOX.MSG".
    // FollowLanguage needs this form to compare with the open file's path.
    if (path.size() > 1 && (path[1] == ':' || path[0] == '\\')) return path;
    std::string program = platform::ProgramPath();
    size_t sep = program.find_last_of('\\');
    return (sep == std::string::npos ? std::string() : program.substr(0, sep + 1)) + path;
}

// The picture an image shows before any is loaded: a neutral note sign.
QPixmap DesignPicture() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 128), 2));
    painter.setBrush(QColor(255, 255, 255));
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 128));
    painter.drawEllipse(QRectF(14, 7, 4, 4));
    painter.drawRect(QRectF(14, 13, 4, 12));
    return picture;
}

QString Text(TMessages* messages, uint32_t n) {
    return messages ? platform::ToQString(messages->Get(n)) : QString();
}

// The buttons of one set by their place in the row, each with the text number of its caption.
// Single buttons use the middle place, pairs the outer two.
struct ButtonSet {
    uint16_t set;
    struct Button {
        BitBtnKind kind;
        uint32_t caption;
    } left, middle, right;  // kind bkCustom: not shown
};

constexpr ButtonSet::Button kNone = {bkCustom, 0};
// ShowMsgBox searches this table for its buttons value; a value without a row, such as 0, leaves
// all three buttons hidden.
const ButtonSet kButtonSets[] = {
    {btnYes, kNone, {bkYes, mbYes}, kNone},
    {btnNo, kNone, {bkNo, mbNo}, kNone},
    {btnOk, kNone, {bkOK, mbOk}, kNone},
    {btnIgnore, kNone, {bkIgnore, mbIgnore}, kNone},
    {btnCancel, kNone, {bkCancel, mbCancel}, kNone},
    {btnRetry, kNone, {bkRetry, mbRetry}, kNone},
    {btnAbort, kNone, {bkAbort, mbAbort}, kNone},
    {btnYesNo, {bkYes, mbYes}, kNone, {bkNo, mbNo}},
    {btnOkCancel, {bkOK, mbOk}, kNone, {bkCancel, mbCancel}},
    {btnYesNoCancel, {bkYes, mbYes}, {bkNo, mbNo}, {bkCancel, mbCancel}},
    {btnAbortRetryIgnore, {bkAbort, mbAbort}, {bkRetry, mbRetry}, {bkIgnore, mbIgnore}},
};

struct IconInfo {
    uint16_t icon;
    QPixmap TWinBox::*picture;
    uint32_t sound;  // text of MSG\SND.MSG
};
const IconInfo kIcons[] = {
    {iconStop, &TWinBox::stopPicture, 5},
    {iconQuestion, &TWinBox::questionPicture, 4},
    {iconWarning, &TWinBox::warningPicture, 3},
    {iconInfo, &TWinBox::infoPicture, 6},
};

// Expects the button to be hidden already, as ShowMsgBox leaves it: an empty place returns at once
// and stays hidden. The caption is set after the kind, so that the language's text is the one that
// stands.
void ApplyButton(TWinBox* box, TBitBtn* button, const ButtonSet::Button& entry) {
    if (entry.kind == bkCustom) return;
    button->SetKind(entry.kind);
    button->show();
    button->setText(Text(box->texts, entry.caption));
}

}  // namespace

// ---- TBoxLabel ----

TBoxLabel::TBoxLabel() { setTextFormat(Qt::PlainText); }

QString TBoxLabel::Breakable(QString text, int width) const {
    // A text that ends in LF has no last line.
    if (text.endsWith('\n')) text.chop(1);
    static const QString breakAfter[] = {QStringLiteral("\\"), QStringLiteral("/")};
    for (const QString& separator : breakAfter) text.replace(separator, separator + QChar(0x200B));
    if (width >= kUnbounded) return text;

    // The drawing wraps at word boundaries only; the rows are cut here as it would cut them, but
    // inside a word where the word alone does not fit, and handed to it as lines of their own.
    QStringList rows;
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& paragraph : text.split('\n')) {
        const qsizetype before = rows.size();
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            rows.push_back(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        if (rows.size() == before) rows.push_back(QString());  // an empty line is a row too
    }
    return rows.join('\n');
}

int TBoxLabel::LineWidth(const QString& line) const {
    if (line.isEmpty()) return 0;
    return fontMetrics()
        .boundingRect(QRect(0, 0, kUnbounded, kUnbounded), Qt::AlignLeft, Breakable(line, kUnbounded))
        .width();
}

int TBoxLabel::HeightFor(const QString& text, int width) const {
    return fontMetrics().boundingRect(QRect(0, 0, width, kUnbounded), LayoutFlags(), Breakable(text, width)).height();
}

// Replaces QLabel's own drawing, which would lay out the text without the added break points.
void TBoxLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), LayoutFlags(), LaidOutText());
}

// ---- TWinBox ----

TWinBox::TWinBox(QWidget* Owner) : TForm(Owner) {
    setObjectName("WinBox");
    setWindowTitle("WinBox");
    // A dialog frame without border icons, above the other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    SetClientSize(281, 112);

    Bevel = new QFrame(this);
    Bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel->setGeometry(8, 8, 265, 57);

    Image = new TImage(this);
    Image->setGeometry(kImageLeft, kImageTop, 36, 37);
    Image->SetAutoSize(true);
    Image->SetTransparent(true);
    Image->SetPicture(DesignPicture());

    LabelView = new QScrollArea(this);
    LabelView->setFrameShape(QFrame::NoFrame);
    LabelView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LabelView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    LabelView->setWidgetResizable(false);
    LabelView->viewport()->setAutoFillBackground(false);
    LabelView->setFocusPolicy(Qt::NoFocus);
    Label = new TBoxLabel;
    Label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label->setWordWrap(true);
    Label->setAutoFillBackground(false);
    LabelView->setWidget(Label);
    FitLabel(kLabelWidth, 42);

    BitBtn1 = new TBitBtn(this);
    BitBtn1->setGeometry(105, 74, kButtonWidth, kButtonHeight);
    BitBtn1->hide();
    BitBtn2 = new TBitBtn(this);
    BitBtn2->setGeometry(15, 74, kButtonWidth, kButtonHeight);
    BitBtn2->setDefault(true);
    BitBtn2->hide();
    BitBtn3 = new TBitBtn(this);
    BitBtn3->setGeometry(195, 74, kButtonWidth, kButtonHeight);
    BitBtn3->hide();

    FormCreate();
}

TWinBox::~TWinBox() { FormDestroy(); }

void TWinBox::FormCreate() {
    const std::string path = TextsPathFor(Settings.Get(ckLanguage));
    if (path.empty()) {
        // A language that would lead out of MSG\ gets no texts: empty captions, as a missing file.
        texts = new TMessages(kSoundNames, 0);
        // A closed object instead of a null pointer lets later code use texts without a test.
        texts->Close();
    } else {
        texts = new TMessages(path.c_str(), 0);
    }
    texts->checksumModulus = ProgramTextKey;

    sounds = new TMessages(kSoundNames, 0);
    sounds->checksumModulus = ProgramTextKey;
    sounds->PreloadAll();

    // Each missing picture falls back on what the image shows: at creation, its design picture.
    const std::string question = texts->Get(mbQuestionPicture);
    const std::string warning = texts->Get(mbWarningPicture);
    const std::string stop = texts->Get(mbStopPicture);
    const std::string info = texts->Get(mbInfoPicture);
    questionPicture = LoadBoxBitmap(this, question.c_str());
    warningPicture = LoadBoxBitmap(this, warning.c_str());
    stopPicture = LoadBoxBitmap(this, stop.c_str());
    infoPicture = LoadBoxBitmap(this, info.c_str());

    verticalMargin = 17;
    horizontalMargin = 51;
    silent = 0;
}

void TWinBox::FormDestroy() {
    delete texts;
    texts = nullptr;
    delete sounds;
    sounds = nullptr;
    questionPicture = warningPicture = stopPicture = infoPicture = QPixmap();
}

void TWinBox::FormShow() {
    // The middle button is tried first: Yes/No/Cancel starts on No and Abort/Retry/Ignore on
    // Retry, while a pair has no middle button and starts on its left one. isVisibleTo asks
    // whether the button is shown within the box, whether or not the box itself is on screen.
    if (BitBtn1->isVisibleTo(this) && BitBtn1->isEnabled())
        BitBtn1->setFocus();
    else if (BitBtn2->isVisibleTo(this) && BitBtn2->isEnabled())
        BitBtn2->setFocus();
}

void TWinBox::FormClose() {
    // Windows under the box may have missed their paint while it stood over them.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible()) window->update();
    if (!silent) PlayMessageSound(kClosingSound, pfAsync);
}

void TWinBox::done(int result) {
    // Runs before the base class ends the form, and only while the box is visible, so that calling
    // done on a closed box repeats neither the repaint nor the sound.
    if (isVisible()) FormClose();
    TForm::done(result);
}

void TWinBox::reject() {
    // A box without buttons still ends: Esc answers Cancel.
    if (!BitBtn1->isVisibleTo(this) && !BitBtn2->isVisibleTo(this) && !BitBtn3->isVisibleTo(this)) {
        done(mrCancel);
        return;
    }
    TForm::reject();
}

void TWinBox::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    FormShow();
}

void TWinBox::FollowLanguage() {
    texts->verbose = (OptionFlags & ofDiagnostic) ? 1 : 0;
    const std::string path = TextsPathFor(Settings.Get(ckLanguage));
    // The file is kept only if it is open, the setting gives a usable path and both paths agree in
    // native form. This lets ShowMsgBox call the method before each box without reopening the file
    // every time.
    bool same = texts->status == msOpen && texts->file && !path.empty() &&
                platform::NativePath(texts->file->path) == platform::NativePath(UnderProgramFolder(path));
    if (same) return;
    if (path.empty())
        texts->Close();
    else
        texts->Open(path.c_str(), 0);
    texts->checksumModulus = ProgramTextKey;
    texts->PreloadAll();
}

void TWinBox::FitLabel(int width, int height) {
    LabelView->setGeometry(kLabelLeft, kLabelTop, width, height);
    int inner = width;
    int needed = Label->heightForWidth(inner);
    // A text too tall for the view needs the scroll bar, which takes width from the label. The
    // height is then measured again, since narrower lines may wrap into more rows. With a width of
    // 215 and a bar of 16, the label becomes 199 wide.
    if (needed > height) {
        inner = std::max(1, width - LabelView->verticalScrollBar()->sizeHint().width());
        needed = Label->heightForWidth(inner);
    }
    Label->resize(inner, std::max(height, needed));
    // The form is reused, so an earlier text may have left the view scrolled down.
    LabelView->verticalScrollBar()->setValue(0);
}

int ShowMsgBox(TWinBox* box, const char* text, const char* caption, const char* picture, int sound,
               uint16_t icon, uint16_t buttons) {
    box->setWindowTitle(platform::ToQString(caption));
    // Must come before ApplyButton, which takes the captions from texts.
    box->FollowLanguage();

    // Back to the message layout (a picture box may have changed it).
    int labelWidth = kLabelWidth, labelHeight = kLabelHeight;
    box->Image->Stretch = false;
    box->Image->SetAutoSize(true);
    box->Image->move(kImageLeft, kImageTop);
    box->Bevel->show();
    box->LabelView->show();

    // The label is as wide as the widest line narrower than kWidestLine, and at least 215; each
    // line is measured as the label draws it, so that such a line never wraps.
    const TBoxLabel* label = box->Label;
    TArray<char*> lines;
    Split(lines, text, '\n');
    for (uint32_t i = 0; i < lines.count; ++i) {
        int width = label->LineWidth(platform::ToQString(lines.Get(lines.lower + int32_t(i))));
        // Lines of 300 and 600 pixels give a label 300 wide: the first just fits, the second is
        // not below 550 and wraps.
        if (width > labelWidth && width < kWidestLine) labelWidth = width;
    }
    FreeTexts(lines);
    const int frameWidth = labelWidth + box->horizontalMargin;
    // The rows the text takes at that width, wrapped lines included, as the label lays them out.
    labelHeight = std::max(labelHeight, label->HeightFor(platform::ToQString(text), labelWidth));

    // Read before the bevel is resized; its offsets also serve as the margins on the far sides.
    // With an offset of 8 and a label of 215, the frame is 215 + 51 = 266 wide and the client area
    // 282.
    const int frameLeft = box->Bevel->x(), frameTop = box->Bevel->y();
    const int clientWidth = frameWidth + 2 * frameLeft;
    // Used twice, to find the excess and then to size the form. A label 40 high needs 40 + 17 + 2
    // * 8 = 73, and with buttons 25 + 8 more, so 106.
    auto clientHeightFor = [&](int height) {
        int client = height + box->verticalMargin + 2 * frameTop;
        if (buttons != 0) client += box->BitBtn1->height() + frameTop;
        return client;
    };
    // The box stays on the screen: a taller text scrolls inside the label.
    if (QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen()) {
        int room = screen->availableGeometry().height() - kWindowFrameAllowance;
        // On a screen with 768 usable rows the room is 728. A label of 900 needs 966 with buttons,
        // 238 too many, so it shrinks to 662 and scrolls. It never goes below 40, even when the
        // room is smaller.
        int excess = clientHeightFor(labelHeight) - room;
        if (excess > 0) labelHeight = std::max(kLabelHeight, labelHeight - excess);
    }

    box->Label->setText(platform::ToQString(text));
    box->FitLabel(labelWidth, labelHeight);
    box->Bevel->setGeometry(frameLeft, frameTop, frameWidth, labelHeight + box->verticalMargin);
    box->SetClientSize(clientWidth, clientHeightFor(labelHeight));

    TBitBtn* middle = box->BitBtn1;
    TBitBtn* left = box->BitBtn2;
    TBitBtn* right = box->BitBtn3;
    // Hiding all three first lets the table show just those of the set. The width is restored
    // because a picture box may have narrowed the middle button.
    for (TBitBtn* button : {middle, left, right}) {
        button->hide();
        button->move(button->x(), labelHeight + kButtonsBelowLabel);
        button->resize(kButtonWidth, button->height());
    }
    // At a client width of 282 the middle button stands at 141 - 36 = 105, the left one at 105 -
    // 73 - 15 = 17 and the right one at 105 + 73 + 15 = 193.
    const int middleLeft = clientWidth / 2 - middle->width() / 2;
    middle->move(middleLeft, middle->y());
    left->move(middleLeft - left->width() - kButtonGap, left->y());
    right->move(middleLeft + left->width() + kButtonGap, right->y());

    for (const ButtonSet& set : kButtonSets) {
        if (set.set != buttons) continue;
        ApplyButton(box, left, set.left);
        ApplyButton(box, middle, set.middle);
        ApplyButton(box, right, set.right);
        // A pair closes up around the empty middle: from 17 and 193 to 47 and 163, which leaves 43
        // pixels between the buttons.
        if (buttons == btnYesNo || buttons == btnOkCancel) {
            left->move(left->x() + kPairShift, left->y());
            right->move(right->x() - kPairShift, right->y());
        }
    }

    std::string soundName;
    for (const IconInfo& info : kIcons)
        if (info.icon == icon) {
            box->Image->SetPicture(box->*info.picture);
            soundName = box->sounds->Get(info.sound);
        }
    // Comes after the icon on purpose: LoadBoxBitmap falls back on what the image shows, so a
    // missing picture leaves the icon's in place.
    if (picture) box->Image->SetPicture(LoadBoxBitmap(box, picture));
    if (sound != 0) soundName = box->sounds->Get(uint32_t(sound));

    // A box without a sound name plays nothing.
    if (!box->silent && !soundName.empty()) PlayWave(soundName.c_str(), pfAsync);

    if (box->placed)
        box->move(box->placedAt);
    else
        box->CentreOnScreen();
    int result = box->ShowModal();
    box->placed = false;
    return result;
}

QPixmap LoadBoxBitmap(TWinBox* box, const char* name) {
    const QPixmap picture = ReadPicture(PicturePath(name));
    return picture.isNull() ? box->Image->Picture().copy() : picture;
}

int ShowPictureBox(TWinBox* box, const char* name, int height, int width) {
    box->texts->checksumModulus = ProgramTextKey;
    const std::string path = PicturePath(name);
    // A file that cannot be read as a picture is told as a missing one; the image keeps its own.
    const QPixmap picture = ReadPicture(path);
    if (picture.isNull()) {
        const std::string message = box->texts->Get(mbMissingPicture, path.c_str());
        ShowSystemBox(message.c_str(), kPictureCaption, sbError);
    } else {
        box->Image->SetPicture(picture);
    }

    TImage* image = box->Image;
    image->Stretch = false;
    image->SetAutoSize(true);
    image->move(0, 0);
    if (height != 0 || width != 0) {
        image->SetAutoSize(false);
        image->resize(width, height);
        image->Stretch = true;
    }

    // The picture and its OK button alone.
    box->Bevel->hide();
    box->LabelView->hide();
    box->BitBtn2->hide();
    box->BitBtn3->hide();

    TBitBtn* ok = box->BitBtn1;
    ok->SetKind(bkOK);
    ok->show();
    ok->setText(Text(box->texts, mbOk));
    if (image->width() <= ok->width()) ok->resize(image->width() - 4, ok->height());
    ok->move((image->width() - ok->width() - 1) / 2, image->height() + 5);

    box->setWindowTitle(QString());
    box->SetClientSize(image->width(), image->height() + ok->height() + 35);
    box->placed = false;
    box->CentreOnScreen();
    return box->ShowModal();
}

int ShowPictureScaled(TWinBox* box, const char* name, float scale) {
    // The scale applies to the picture's own size, whatever an earlier box made of the image.
    QSize size = box->Image->Picture().size();
    const QPixmap picture = ReadPicture(PicturePath(name));
    if (!picture.isNull()) {
        box->Image->SetPicture(picture);
        size = picture.size();
    }
    return ShowPictureBox(box, name, int(std::lround(size.height() * double(scale))),
                          int(std::lround(size.width() * double(scale))));
}

// The owner's top comes before its left. With x 20, y 30, top 100 and left 200, the box stands at
// (220, 130).
void MoveMsgBox(TWinBox* box, int x, int y, int ownerTop, int ownerLeft) {
    box->placed = true;
    box->placedAt = QPoint(ownerLeft + x, ownerTop + y);
}
