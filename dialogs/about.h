#pragma once
// The About box: the application's title, the build date and time, the product and contact
// texts of the language's ABOUT.MSG (opened anew at every showing), and three ways out: the
// system-information program, a web page in the desktop's browser and a mail in its mail
// program. It is created once at start-up and shown modally from the Help menu.
//
//   Apropos->Image1->SetPicture(productPicture);
//   Apropos->ShowModal();

#include "dialogs/Form.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <string>

class TMessages;

// Texts of ABOUT.MSG.
enum AboutText : uint32_t {
    atBuildYear = 0,  // argument: the build year
    atProduct = 2,
    atNotice = 3,
    atMailRow = 4,
    atWebRow = 5,
    atBuilt = 6,      // arguments: day, month name, year, time
    atContactRow = 7,
    atContactMail = 8,
    atLastRow = 9,
    atLastRowValue = 10,  // "?" hides the last row
    atOk = 11,
    atSystemInfo = 12,
    atButton2 = 13,
    atMonths = 14,    // the twelve month names, one per line
};

// A label that reports clicks, shown as a link.
class TLinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLinkLabel(QWidget* parent);
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

class TApropos : public TForm {
    Q_OBJECT

public:
    // The form's fixed addresses.
    static constexpr const char* kMailAddress = "info@example.org";
    static constexpr const char* kWebAddress = "https://www.example.org/";
    static constexpr const char* kContactName = "Support";

    explicit TApropos(QWidget* owner = nullptr);
    ~TApropos() override;

    QFrame* Panel1;
    QFrame* Panel2;
    QLabel* Label1;  // the application's title
    QLabel* Label2;  // built on
    QLabel* Label6;
    TImage* Image1;
    QFrame* Bevel1;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label7;
    TLinkLabel* Label8;   // the mail address
    QLabel* Label9;
    TLinkLabel* Label10;  // the web address
    QLabel* Label5;
    TLinkLabel* Label11;  // the contact
    QLabel* Label12;
    QLabel* Label13;
    QPushButton* Button1;  // the system-information program; shown only when there is one
    QPushButton* Button2;
    TBitBtn* BitBtn1;      // OK

    TMessages* aboutTexts = nullptr;  // MSG\<language>\ABOUT.MSG, owned
    char msinfoPath[260] = {};        // the system-information program; empty when none
    // The build's date and time, as the compiler writes them ("Aug 18 2026", "14:05:09").
    const char* buildDate;
    const char* buildTime;

    void FormCreate();
    void FormDestroy();
    void FormShow();
    void FormClose();
    void FormKeyPress(char& key);
    void Button1Click();
    void Button2Click();
    void Label8Click();
    void Label10Click();
    void Label11Click();
    void SendMail(const char* address);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
};

// The program-wide About box, created at start-up.
extern TApropos* Apropos;

// The mail the About box writes: "mailto:" with the address and the subject, each
// percent-encoded so that no text can add fields to the mail. Texts in UTF-8.
std::string MailUrl(const std::string& address, const std::string& subject);
