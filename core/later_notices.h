// Messages of the program's own errands (the recording, the rows kept for held tables): shown after the event that
// raised them, so no tick waits for a person, or written to the log when the program is ending.
#pragma once

#include <string>

// Writes a line to the program's log.
void log_line(const std::string& text);
// A popup run after the current event (the timer, and with it the board's drain, goes on while it is up), or the log
// when the program is ending and nobody is there to answer.
void tell_after_event(const std::string& title, const std::string& text);
// As tell_after_event, once in the program's run for the same title and text.
void tell_once_after_event(const std::string& title, const std::string& text);
