#pragma once
// The borderless picture window shown while the program starts. It closes itself four seconds
// after its creation and frees itself when it closes; whoever made it keeps no claim on it.
//
//   auto* splash = new TWinSplash(nullptr);
//   splash->Image1->SetPicture(picture);
//   splash->Label1->setText(title);
//   splash->show();

#include "dialogs/Form.h"

#include <QLabel>
#include <QTimer>

class TWinSplash : public TForm {
    Q_OBJECT

public:
    explicit TWinSplash(QWidget* owner = nullptr);

    TImage* Image1;
    QLabel* Label1;  // the application's title
    QLabel* Label2;  // a text of the language file
    QTimer* Timer1;

    void Timer1Timer();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
