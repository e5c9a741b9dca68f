#pragma once
// The main window's answer controls in their table order: Button1 .. Button6 and Label1 ..
// Label6 (the window declares them in another order).

#include "app/keshview/KeshWin.h"

#include <array>

inline std::array<QPushButton*, 6> AnswerButtons(const TKeshWin* w) {
    return {w->Button1, w->Button2, w->Button3, w->Button4, w->Button5, w->Button6};
}
inline std::array<QLabel*, 6> AnswerLabels(const TKeshWin* w) {
    return {w->Label1, w->Label2, w->Label3, w->Label4, w->Label5, w->Label6};
}
