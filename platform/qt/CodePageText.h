#pragma once
// Conversion of the program's 8-bit code-page texts to and from QString, for Qt controls.

#include "platform/CodePage.h"

#include <QString>

#include <string>
#include <string_view>

namespace platform {

QString ToQString(std::string_view text, int codePage = CurrentCodePage());
// Null reads as "".
QString ToQString(const char* text, int codePage = CurrentCodePage());
// A character the code page lacks becomes '?'.
std::string FromQString(const QString& text, int codePage = CurrentCodePage());

}  // namespace platform
