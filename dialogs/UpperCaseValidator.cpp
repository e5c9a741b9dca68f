/*
 * Rewrites the whole input as capitals at each validation, character by character through the code
 * page; a refused character leaves the input as it was.
 */
#include "dialogs/UpperCaseValidator.h"

#include "platform/CodePage.h"

QValidator::State UpperCaseValidator::validate(QString& input, int&) const {
    QString upper;
    upper.reserve(input.size());
    for (QChar c : input) {
        int byte = platform::FromUnicode(c.unicode());
        if (byte < 0 || c.isSurrogate()) return Invalid;
        upper += QChar(char16_t(platform::ToUnicode(platform::UpperChar(static_cast<unsigned char>(byte)))));
    }
    input = upper;
    return Acceptable;
}
