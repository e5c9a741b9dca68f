#pragma once
// Formatted text in the C locale, whatever locale the user's environment (or Qt) has set, so that
// numbers print the same everywhere. The text is cut to the buffer; the result is the length the
// whole text would have had (vsnprintf's), or -1 on an encoding error.

#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

int VFormatC(char* buffer, size_t size, const char* format, va_list args);
int FormatC(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
std::string VFormatC(const char* format, va_list args);

}  // namespace platform
