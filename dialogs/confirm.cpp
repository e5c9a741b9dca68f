/*
 * Asks for a name and compares it, byte for byte in the code page, with the one record points to.
 * ConfirmName sets record and runs the dialog; each showing clears the field, and BitBtn1Click
 * decides whether OK may end it. The field holds capitals only, so a name with small letters
 * cannot be matched.
 */
#include "dialogs/confirm.h"

#include "dialogs/MsgBox.h"
#include "dialogs/UpperCaseValidator.h"
#include "platform/CodePage.h"
#include "platform/qt/CodePageText.h"
#include "texts/Language.h"
#include "texts/TMessages.h"

#include <QShowEvent>

#include <cstring>
#include <string>

TEditView* EditView = nullptr;

namespace {

// Texts of the language file.
enum EditViewText : uint32_t {
    evOk = 35,
    evCancel = 37,
    evCaption = 94,
    evPrompt = 95,
    evMismatchCaption = 96,
    evMismatch = 97,
};

// Gives an empty text while no language file is loaded.
QString LangText(uint32_t n) { return LangMessages ? platform::ToQString(LangMessages->Get(n)) : QString(); }

}  // namespace

TEditView::TEditView(QWidget* owner) : TForm(owner) {
    setObjectName("EditView");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    SetClientSize(259, 100);

    Label = new QLabel(this);
    Label->setGeometry(12, 10, 235, 17);
    Edit = new QLineEdit(this);
    Edit->setGeometry(12, 30, 235, 23);
    Edit->setValidator(new UpperCaseValidator(Edit));

    BitBtn1 = new TBitBtn(this);
    BitBtn1->SetKind(bkOK);
    BitBtn1->setGeometry(40, 64, 80, 27);
    BitBtn1->setDefault(true);
    BitBtn1->OnClick = [this] { BitBtn1Click(); };
    BitBtn2 = new TBitBtn(this);
    BitBtn2->SetKind(bkCancel);
    BitBtn2->setGeometry(139, 64, 80, 27);

    FormCreate();
}

void TEditView::FormCreate() { Edit->setMaxLength(kMaxName); }

void TEditView::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    if (!event->spontaneous()) {
        CentreOnScreen();
        FormShow();
    }
}

void TEditView::FormShow() {
    setWindowTitle(LangText(evCaption));
    Label->setText(LangText(evPrompt));
    BitBtn1->setText(LangText(evOk));
    BitBtn2->setText(LangText(evCancel));
    Edit->clear();
    Edit->setFocus();
}

void TEditView::BitBtn1Click() {
    const std::string typed = platform::FromQString(Edit->text());
    // Returning here leaves ModalResult untouched, so the dialog can end with OK. A null record
    // counts as the empty name.
    if (typed == (record ? record : "")) return;
    // Both texts live in the language file's buffer: the first is copied before the second is read.
    const std::string body = LangMessages ? LangMessages->Get(evMismatch) : "";
    const std::string caption = LangMessages ? LangMessages->Get(evMismatchCaption) : "";
    if (WinBox) ShowMsgBox(WinBox, body.c_str(), caption.c_str(), nullptr, 0, iconStop, btnOk);
    ModalResult = mrNone;
}

// The dialog keeps the pointer and makes no copy: name must stay valid for as long as the dialog
// is shown, since each click on OK reads it again.
int ConfirmName(TEditView* dialog, const char* name) {
    dialog->record = name;
    return dialog->ShowModal() == mrOk ? mrYes : mrNo;
}
