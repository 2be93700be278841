// Messages shown after the event that raised them, or logged once the program is ending.
#include "core/later_notices.h"

#include <cstdio>
#include <set>

#include "platform/ui/ui_loop.h"
#include "platform/ui/userint.h"

void log_line(const std::string& text)
{
    std::fprintf(stderr, "Vantrel: %s\n", text.c_str());
    std::fflush(stderr);
}

void tell_after_event(const std::string& title, const std::string& text)
{
    if (vui::quit_requested()) {
        log_line(text);
        return;
    }
    // A popup raised inside a tick would stop the tick, and the drain with it, until someone answers.
    vui::post_task([title, text] {
        if (vui::quit_requested())
            log_line(text);
        else
            MessagePopup(title.c_str(), text.c_str());
    });
}

void tell_once_after_event(const std::string& title, const std::string& text)
{
    static std::set<std::string> told;
    if (told.insert(title + '\n' + text).second) tell_after_event(title, text);
}
