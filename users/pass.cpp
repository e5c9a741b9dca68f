#include "users/pass.h"

#include "core/BFile.h"
#include "core/Globals.h"
#include "core/PathNames.h"
#include "dialogs/UpperCaseValidator.h"
#include "platform/CodePage.h"
#include "platform/Format.h"
#include "platform/qt/CodePageText.h"
#include "texts/TCrypt.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QShowEvent>

#include <cstring>
#include <string>

TPasswd* Passwd = nullptr;

namespace {

// Typed characters are echoed as '#'.
class HashEchoStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '#';
        // No delay means a character is masked as soon as it is typed, also on platforms that
        // would show it briefly.
        if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A key, drawn: the picture beside the prompt.
QPixmap KeyPicture() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(120, 90, 0), 2));
    painter.setBrush(QColor(230, 190, 40));
    painter.drawEllipse(3, 3, 13, 13);
    painter.drawRect(14, 8, 15, 4);
    painter.drawRect(22, 12, 3, 6);
    painter.drawRect(26, 12, 3, 4);
    return picture;
}

QString Text(TMessages* texts, uint32_t n) { return texts ? platform::ToQString(texts->Get(n)) : QString(); }

}  // namespace

TPasswd::TPasswd(QWidget* owner) : TForm(owner) {
    setObjectName("Passwd");
    // CustomizeWindowHint drops the default title bar buttons, which leaves a title without a
    // close button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetClientSize(274, 112);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 258, 60);
    BitBtn1 = new TBitBtn(this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->SetKind(bkOK);
    BitBtn1->setGeometry(54, 76, 80, 27);
    BitBtn1->setDefault(true);
    BitBtn1->OnClick = [this] { BitBtn1Click(); };
    BitBtn2 = new TBitBtn(this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->SetKind(bkCancel);
    BitBtn2->setGeometry(142, 76, 80, 27);
    Edit = new QLineEdit(this);
    Edit->setObjectName("Edit");
    Edit->setGeometry(56, 36, 200, 23);
    Edit->setValidator(new UpperCaseValidator(Edit));
    auto* echo = new HashEchoStyle();
    // QWidget::setStyle does not take ownership, so the style is parented to Edit and deleted with
    // it.
    echo->setParent(Edit);
    Edit->setStyle(echo);
    Label = new QLabel(this);
    Label->setObjectName("Label");
    Label->setGeometry(56, 14, 200, 17);
    QFont bold = Label->font();
    bold.setBold(true);
    Label->setFont(bold);
    Image1 = new TImage(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(16, 20, 32, 32);
    Image1->SetPicture(KeyPicture());

    FormCreate();
}

TPasswd::~TPasswd() { FormDestroy(); }

void TPasswd::FormCreate() {
    char path[260];
    platform::FormatC(path, sizeof path, "MSG\\%s\\%s.MSG", Settings.Get(ckLanguage), "PASSWD");
    // A language that is not a plain code names no file.
    texts = IsPlainSetting(ckLanguage) ? new TMessages(path, 0) : new TMessages();
    texts->checksumModulus = ProgramTextKey;

    expectedPassword[0] = 0;
    TBFile file(new ioBFile, "PWD.DAT", bfMustExist, 64);
    if (file.opened) {
        char line[kMaxPassword + 1] = {};
        if (file.ReadLine(line, sizeof line, '\n') > 0)
            std::snprintf(expectedPassword, sizeof expectedPassword, "%s", line);
        file.Close();
    }

    Edit->setMaxLength(kMaxPassword);
    Edit->setEchoMode(QLineEdit::Password);
}

void TPasswd::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // Restoring a minimised window also sends a show event; without this test it would wipe a
    // half-typed entry.
    if (!event->spontaneous()) {
        CentreOnScreen();
        FormShow();
    }
}

void TPasswd::FormShow() {
    setWindowTitle(Text(texts, pwCaption));
    Label->setText(Text(texts, pwPrompt));
    BitBtn1->setText(Text(texts, pwOk));
    BitBtn2->setText(Text(texts, pwCancel));
    // The dialog object is reused, so the last attempt would otherwise still be in the entry.
    Edit->clear();
    Edit->setFocus();
}

void TPasswd::BitBtn1Click() {
    const std::string typed = platform::UpperText(platform::FromQString(Edit->text()));
    TCrypt crypt(static_cast<int32_t>(ProgramTextKey));
    const char* plain = crypt.Decode(expectedPassword);
    // A wrong password gives mrIgnore, which lets the caller tell it from Cancel. The comparison
    // is exact, against the typed text in capitals.
    SetModalResult(std::strcmp(typed.c_str(), plain) == 0 ? mrOk : mrIgnore);
}

void TPasswd::FormDestroy() {
    delete texts;
    texts = nullptr;
}
