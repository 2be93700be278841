// Bounded, compiler-checked printf-style formatting: the only way the program formats text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace vsys {

// Formats into a new string of whatever length the result needs.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vstrprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Formats into a fixed buffer of `size` bytes, always NUL-terminated. Returns
// false (and leaves the cut text) when the result did not fit.
bool format_into(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The longest start of `text` of at most `max_bytes` bytes that does not end inside a UTF-8 character: a field cut
// to its width keeps whole characters.
std::string cut_text(std::string_view text, std::size_t max_bytes);

}  // namespace vsys
