// The status line: a short note of how a command ended, shown by the view without stopping the user.
#pragma once

#include <string>

namespace vui {

// How long the page shows a note: a few seconds, as for how a command ended, or until the next note replaces
// it, as for a wait that is still going on.
enum class StatusNote { fades, until_replaced };

// Shows `text` in the view's status line.
void ShowStatusLine(const std::string& text, StatusNote kind = StatusNote::fades);
// The last note shown (empty before the first); tests read it as the page would show it.
std::string status_line();
void clear_status_line();

}  // namespace vui
