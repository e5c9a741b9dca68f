#pragma once
// A count-down window that asks the system to shut down when its bar has run full, unless the
// small spot on its picture is clicked first. The program creates it at start-up but never shows
// it. The shut-down is a polite request (platform::systemShutdown): other programs may save their
// work or hold it back; nothing is forced.

#include "dialogs/Form.h"
#include "platform/qt/SystemShutdown.h"  // GetOSKind

#include <QFrame>
#include <QLabel>
#include <QTimer>

class TZorvik : public TForm {
    Q_OBJECT

public:
    static constexpr int kTickMs = 50;
    static constexpr int kBarStep = 2;
    static constexpr int kBarFull = 182;

    explicit TZorvik(QWidget* owner = nullptr);

    TImage* Image;
    TPaintBox* PaintBox;  // the cancel spot
    QFrame* Panel;        // frame of the bar
    QLabel* Label;        // the bar
    QTimer* Timer;

    void FormShow();
    void counter();
    void PaintBoxClick();

protected:
    void showEvent(QShowEvent* event) override;
};
