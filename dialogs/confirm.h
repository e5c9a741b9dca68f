#pragma once
// The modal dialog in which a trainee proves the chosen user name by typing it again. The edit
// field turns every letter into its capital (in the current code page, pasted text too) and
// takes at most 20 characters; OK with a name that differs from the record's shows an error box
// and keeps the dialog open for another try.
//
//   if (Confirm(EditView, &record) == mrYes) ...   // record: a UserRecord, read for its name

#include "dialogs/Form.h"

#include <QLabel>
#include <QLineEdit>

class TEditView : public TForm {
    Q_OBJECT

public:
    static constexpr int kMaxName = 20;

    explicit TEditView(QWidget* owner = nullptr);

    QLabel* Label;
    QLineEdit* Edit;
    TBitBtn* BitBtn1;  // OK
    TBitBtn* BitBtn2;  // Cancel

    // The name of the record being confirmed (the record's name field, in the code page).
    const char* record = nullptr;

    void FormCreate();
    void FormShow();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
};

// The program-wide retype dialog, created at start-up.
extern TEditView* EditView;

// Shows the dialog for the name: mrYes (6) when it ended with OK, that is with the name typed
// exactly; mrNo (7) otherwise.
int ConfirmName(TEditView* dialog, const char* name);

// The same for a record with a name field (a UserRecord).
template <typename Record>
int Confirm(TEditView* dialog, const Record* record) {
    return ConfirmName(dialog, record->name);
}
