/*
 * Keeps the program's forms behind global pointers, creating the main window before the dialogs
 * and deleting it first, with the dialogs following in the reverse of their creation order.
 */
#include "app/keshview/Forms.h"

#include "app/keshview/ProgramState.h"
#include "dialogs/AVI.h"
#include "dialogs/MsgBox.h"
#include "dialogs/ShutDown.h"
#include "dialogs/about.h"
#include "dialogs/confirm.h"
#include "users/ListUser.h"
#include "users/UserOpt.h"
#include "users/pass.h"

namespace {
// Taking the pointer by reference clears the global itself, and a null pointer is accepted because
// delete ignores it.
template <typename Form>
void Release(Form*& form) {
    delete form;
    form = nullptr;
}
}  // namespace

StartupStatus CreateForms() {
    KeshWin = new TKeshWin();
    // The remaining forms are created whatever this status is.
    const StartupStatus status = KeshWin->FormCreate();
    Apropos = new TApropos();
    WinBox = new TWinBox();
    UsrList = new TUsrList();
    EditView = new TEditView();
    Zorvik = new TZorvik();
    AVIview = new TAVIview();
    Passwd = new TPasswd();
    UserOption = new TUserOption();
    return status;
}

void DestroyForms() {
    Release(KeshWin);
    Release(UserOption);
    Release(Passwd);
    Release(AVIview);
    Release(Zorvik);
    Release(EditView);
    Release(UsrList);
    Release(WinBox);
    Release(Apropos);
}
