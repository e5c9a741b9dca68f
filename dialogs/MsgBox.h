#pragma once
// The program's own message box. Every question, warning and error the trainee sees is shown in
// it: its button captions and icon pictures come from the language's MSGBOX.MSG, each kind of box
// plays its own interface sound, and the box sizes itself to its text. The same form shows the
// stage scripts' single pictures with an OK button.
//
//   int answer = ShowMsgBox(WinBox, "Quit the course?", "Quit", nullptr, 0, iconQuestion, btnYesNo);
//   if (answer == mrYes) ...
//
// Texts are 8-bit texts of the current code page, as the message files hold them. Lines are
// separated by LF. A box that shows no button is ended with Esc (Cancel, 2); every display ends
// with a result code other than 0.

#include "dialogs/Form.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>

#include <cstdint>
#include <string>

class TMessages;

// Button sets.
enum MsgButtons : uint16_t {
    btnYes = 1,
    btnNo = 2,
    btnOk = 3,
    btnIgnore = 4,
    btnCancel = 5,
    btnRetry = 6,
    btnAbort = 7,
    btnYesNo = 8,
    btnOkCancel = 9,
    btnYesNoCancel = 0x10,
    btnAbortRetryIgnore = 0x11,
};

// Icons, with the values of the Windows message-box icon flags.
enum MsgIcon : uint16_t {
    iconStop = 0x10,
    iconQuestion = 0x20,
    iconWarning = 0x30,
    iconInfo = 0x40,
};

// Texts of MSGBOX.MSG.
enum MsgBoxText : uint32_t {
    mbYes = 0,
    mbNo = 1,
    mbOk = 2,
    mbCancel = 3,
    mbIgnore = 4,
    mbRetry = 5,
    mbAbort = 6,
    mbMissingPicture = 7,  // argument 1: the picture's path
    mbStopPicture = 8,
    mbWarningPicture = 9,
    mbQuestionPicture = 10,
    mbInfoPicture = 11,
};

// The box's label. It is measured and drawn by one layout, so that the size the box takes for a
// text is the size the text is drawn at. Lines break at blanks and after path separators (a break
// point is added behind each one); a word wider than the label alone is broken where it must.
class TBoxLabel : public QLabel {
public:
    TBoxLabel();

    // The text as it is laid out and drawn at the label's width: text() with the break points,
    // without a final LF.
    QString LaidOutText() const { return Breakable(text(), width()); }
    // The text with its break points, and with a line break inside each word that is wider than
    // the width on a row of its own.
    QString Breakable(QString text, int width) const;
    // The flags of the layout: the label's alignment, wrapped at word boundaries.
    int LayoutFlags() const { return int(alignment()) | Qt::TextWordWrap; }

    // The width of one line drawn without wrapping, in whole pixels.
    int LineWidth(const QString& line) const;
    // The height of a text laid out at a width.
    int HeightFor(const QString& text, int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return HeightFor(text(), width); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kUnbounded = 1 << 20;
};

class TWinBox : public TForm {
    Q_OBJECT

public:
    explicit TWinBox(QWidget* Owner = nullptr);
    ~TWinBox() override;

    QFrame* Bevel;
    TImage* Image;
    TBoxLabel* Label;
    // Holds Label: a text taller than the screen allows scrolls inside it.
    QScrollArea* LabelView;
    TBitBtn* BitBtn1;  // middle
    TBitBtn* BitBtn2;  // left, the default button
    TBitBtn* BitBtn3;  // right

    TMessages* texts = nullptr;   // MSG\<language>\MSGBOX.MSG
    TMessages* sounds = nullptr;  // MSG\SND.MSG, preloaded
    QPixmap questionPicture, warningPicture, stopPicture, infoPicture;
    uint8_t silent = 0;  // no opening and no closing sound
    int32_t verticalMargin = 17;    // frame height beyond the label
    int32_t horizontalMargin = 51;  // frame width beyond the label

    void FormCreate();
    void FormShow();
    void FormDestroy();
    void FormClose();

    void done(int result) override;

    // Where the next message box stands, as MoveMsgBox placed it.
    bool placed = false;
    QPoint placedAt;

    // Opens the texts again when the Language setting names another MSGBOX.MSG than the open one.
    void FollowLanguage();
    // Geometry of Label inside LabelView once its text is set; scrolls what the view cannot hold.
    void FitLabel(int width, int height);

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;
};

// The program's shared message box, created at start-up.
extern TWinBox* WinBox;

// Shows the box modally and returns the pressed button's result code. picture: a picture name
// ("BMP\<name>.BMP") shown in place of the icon's, or null; sound: a sound number of MSG\SND.MSG
// played in place of the icon's, or 0.
int ShowMsgBox(TWinBox* box, const char* text, const char* caption, const char* picture, int sound,
               uint16_t icon, uint16_t buttons);

// The picture "BMP\<name>.BMP"; when that file does not exist, a copy of what the box's image
// shows now.
QPixmap LoadBoxBitmap(TWinBox* box, const char* name);

// A picture with one OK button, at its own size when height and width are 0, else stretched to
// them.
int ShowPictureBox(TWinBox* box, const char* name, int height, int width);
// A picture box at the picture's own size times the scale.
int ShowPictureScaled(TWinBox* box, const char* name, float scale);

// The next message box stands at (owner left + x, owner top + y) instead of the screen centre;
// the display after it is centred again.
void MoveMsgBox(TWinBox* box, int x, int y, int ownerTop, int ownerLeft);
