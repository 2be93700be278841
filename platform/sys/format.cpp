// Bounded printf-style formatting helpers.
#include "platform/sys/format.h"

#include <cstdio>
#include <vector>

namespace vsys {

// Formats first into a 256-byte stack buffer from a copy of args, so the untouched args can drive
// a second pass when the text is longer. A 300-byte result gives n = 300, a 301-byte string to
// leave room for the terminator, a second format, then a resize to 300.
std::string vstrprintf(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string strprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = vstrprintf(format, args);
    va_end(args);
    return out;
}

// vsnprintf returns the full length even when it cuts, so n >= size means the text was cut: with
// size 8 and a 10-character result, 7 characters and the terminator stay and false is returned.
bool format_into(char* buffer, std::size_t size, const char* format, ...)
{
    if (buffer == nullptr || size == 0) return false;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return false;
    }
    return static_cast<std::size_t>(n) < size;
}

std::string cut_text(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes) return std::string(text);
    std::size_t end = max_bytes;
    // Back over continuation bytes to the lead byte of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

}  // namespace vsys
