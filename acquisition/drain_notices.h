// Messages of the recording that must not hold up the board's drain: told once, outside the acquisition loop's tick.
#pragma once

#include <string>

#include "core/later_notices.h"

// Tells `text` once in the program's run: a popup run after the loop's tick (the timer, and with it the drain, goes
// on while it is up), or the log when the program is ending and nobody is there to answer.
// `once` says what counts as the same message when the text alone does not (a run number of another directory).
void tell_once_beside_recording(const std::string& title, const std::string& text, const std::string& once = {});
