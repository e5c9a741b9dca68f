#pragma once
// The password dialog: the trainee types the password of the chosen user record. The caller
// puts the record's stored (scrambled) password into expectedPassword and shows the dialog
// modally:
//
//   std::snprintf(Passwd->expectedPassword, sizeof Passwd->expectedPassword, "%s", user.password);
//   switch (Passwd->ShowModal()) { case mrOk: ...right; case mrIgnore: ...wrong; default: ...gave up }
//
// The entry takes capitals only (letters typed in lower case become capitals), so a stored
// password whose plain text holds small letters can never match.

#include "dialogs/Form.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>

class TMessages;

// Texts of PASSWD.MSG.
enum PasswdText : uint32_t {
    pwOk = 0,
    pwCancel = 1,
    pwCaption = 2,
    pwPrompt = 3,
};

class TPasswd : public TForm {
    Q_OBJECT

public:
    static constexpr int kMaxPassword = 40;

    explicit TPasswd(QWidget* owner = nullptr);
    ~TPasswd() override;

    QFrame* Bevel1;
    TBitBtn* BitBtn1;  // OK
    TBitBtn* BitBtn2;  // Cancel
    QLineEdit* Edit;
    QLabel* Label;
    TImage* Image1;

    TMessages* texts = nullptr;  // MSG\<language>\PASSWD.MSG, owned
    // The expected password in its stored, scrambled form; at first the first line of PWD.DAT.
    char expectedPassword[kMaxPassword + 1] = {};

    void FormCreate();
    void FormShow();
    void BitBtn1Click();
    void FormDestroy();

protected:
    void showEvent(QShowEvent* event) override;
};

// The program-wide password dialog, created at start-up.
extern TPasswd* Passwd;
