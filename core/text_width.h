// How wide the browser view writes a text at its smallest size, so that a window's layout can keep room for it.
#pragma once

#include <string_view>

namespace vcore {

// The smallest text the browser view writes, and its line height in a button.
constexpr int kSmallestTextPx = 11;
constexpr double kButtonLineHeight = kSmallestTextPx * 1.05;

// Pixels the widest of `text`'s lines (split at '\n') takes at 11 px.
double text_width(std::string_view text);
// The least width `text` needs at 11 px when it may wrap at its spaces onto at most `lines` lines.
double wrapped_width(std::string_view text, int lines);

}  // namespace vcore
