#pragma once
// The pieces every form of the program is made of, in the manner of the forms the program was
// designed with: a form whose modal showing ends with a result code, bitmap buttons of a standard
// kind that end it with their kind's code, and an image control that can size itself to its
// picture or stretch it.
//
//   TBitBtn* ok = new TBitBtn(form);
//   ok->SetKind(bkOK);                      // glyph, caption, modal result 1
//   ok->OnClick = [&] { if (wrong) form->ModalResult = mrNone; };   // stays open
//   int code = form->ShowModal();
//
// A button's click first sets the form's ModalResult to the button's, then runs OnClick; when the
// form's ModalResult is not mrNone afterwards, the modal showing ends with it. Closing a form
// through the window system answers mrCancel; Esc presses a visible Cancel button, if the form has
// one.

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

// The result codes of the program's dialogs: the values of the Windows dialog result codes.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// The standard kinds of a bitmap button.
enum BitBtnKind { bkCustom, bkOK, bkCancel, bkYes, bkNo, bkAbort, bkRetry, bkIgnore };

class TForm : public QDialog {
    Q_OBJECT

public:
    explicit TForm(QWidget* owner = nullptr);

    // Shows the form modally, above every other window of the program and transient for the
    // window that opens it; returns the code its showing ended with (never mrNone).
    int ShowModal();

    // The code that ends the modal showing; mrNone while it runs on.
    int ModalResult = mrNone;
    // Sets ModalResult; a value other than mrNone ends a modal showing with it at once (a
    // modeless form stays).
    void SetModalResult(int result);

    // The form's client area (the window without its frame).
    void SetClientSize(int width, int height);
    // The window's outer size (frame included, as far as the window system has told it).
    void SetWindowSize(int width, int height);
    // Centres the window (frame included) on its screen.
    void CentreOnScreen();

    void done(int result) override;

protected:
    void reject() override;  // Esc
    void closeEvent(QCloseEvent* event) override;

private:
    bool ending_ = false;
};

class TBitBtn : public QPushButton {
    Q_OBJECT

public:
    explicit TBitBtn(QWidget* parent);

    // Gives the button the glyph, the English caption and the modal result of the kind.
    void SetKind(BitBtnKind kind);
    BitBtnKind Kind() const { return kind_; }

    int ModalResult = mrNone;
    std::function<void()> OnClick;

private:
    void handleClick();

    BitBtnKind kind_ = bkCustom;
};

// A plain surface that reports clicks: a press and release of the left button inside it.
class TPaintBox : public QWidget {
    Q_OBJECT

public:
    explicit TPaintBox(QWidget* parent) : QWidget(parent) {}
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// An image control: shows its picture at the top left, or stretched to the control. While it
// sizes itself (AutoSize), a new picture resizes the control to the picture's size. A
// transparent image lets what lies under it show wherever its picture has the colour of the
// picture's bottom-left pixel.
class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent);

    void SetPicture(const QPixmap& picture);
    const QPixmap& Picture() const { return picture_; }
    // Copies the areas of an image of the picture's size onto the picture and repaints only
    // them: for a picture that changes in small parts, as the stage does at every tick.
    void RepaintPicture(const QImage& from, const std::vector<QRect>& areas);

    // A stretched picture keeps its proportions: as large as the control holds it, centred.
    bool Proportional = false;

    void SetAutoSize(bool autoSize);
    bool AutoSize() const { return autoSize_; }
    bool Stretch = false;
    void SetTransparent(bool transparent);
    bool Transparent() const { return transparent_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The picture as it is drawn: with its transparent colour cut out when the image is
    // transparent.
    const QPixmap& Drawn();

    QPixmap picture_;
    QPixmap drawn_;  // null until the picture is drawn transparent
    bool autoSize_ = false;
    bool transparent_ = false;
};

// Whether a label's text, laid out at the label's width in the given font as the label draws
// it, stays inside the label.
bool TextFitsLabel(const QLabel* label, const QString& text, const QFont& font);
bool TextFitsLabel(const QLabel* label);

// Gives a fixed-size label its text: at its design point size when the text fits, else at the
// largest size down to the design size minus 3 at which it fits; when it fits at none, at the
// smallest, cut with "…", the whole text as the label's tooltip.
void FitLabelText(QLabel* label, const QString& text, int designPointSize);

// Gives a menu item its caption. A caption "-" makes the item a separator, drawn as the style
// draws one, without text.
void SetMenuCaption(QAction* item, const QString& caption);
