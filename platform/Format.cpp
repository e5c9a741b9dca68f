/*
 * Runs vsnprintf with the calling thread switched to the C locale and puts the thread's own locale
 * back afterwards. The other forms go through the buffer form of VFormatC; the string form formats
 * again only when its small stack buffer was too short.
 */
#include "platform/Format.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace platform {

namespace {

// Switches the calling thread to the C locale for the life of the object.
class CLocaleScope {
public:
    CLocaleScope() {
        static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        // When the C locale cannot be made, previous_ is null and the text is formatted in the
        // thread's present locale.
        previous_ = c ? uselocale(c) : locale_t(0);
    }
    ~CLocaleScope() {
        if (previous_)
            uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

}  // namespace

int VFormatC(char* buffer, size_t size, const char* format, va_list args) {
    CLocaleScope scope;
    return std::vsnprintf(buffer, size, format, args);
}

int FormatC(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = VFormatC(buffer, size, format, args);
    va_end(args);
    return n;
}

std::string VFormatC(const char* format, va_list args) {
    va_list again;
    // The first pass uses up args, so the second needs a copy taken beforehand.
    va_copy(again, args);
    char small[256];
    int n = VFormatC(small, sizeof small, format, args);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    // n leaves out the closing zero: 255 characters fit, 256 need the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n));
        VFormatC(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}

}  // namespace platform
