#include "platform/qt/CodePageText.h"

namespace platform {

QString ToQString(std::string_view text, int codePage) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (char c : text)
        out += QChar(static_cast<char16_t>(ToUnicode(static_cast<unsigned char>(c), codePage)));
    return out;
}

QString ToQString(const char* text, int codePage) {
    return ToQString(std::string_view(text ? text : ""), codePage);
}

std::string FromQString(const QString& text, int codePage) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        // A character beyond the 16-bit range (a surrogate pair) is never in an 8-bit code page:
        // one '?' for the pair.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        int b = c.isSurrogate() ? -1 : FromUnicode(c.unicode(), codePage);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

}  // namespace platform
