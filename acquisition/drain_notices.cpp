// Once-told messages of the recording, shown outside the acquisition loop's tick or written to the log.
#include "acquisition/drain_notices.h"

#include <cstdio>
#include <set>

#include "platform/ui/ui_loop.h"
#include "platform/ui/userint.h"

void log_line(const std::string& text)
{
    std::fprintf(stderr, "Vantrel: %s\n", text.c_str());
    std::fflush(stderr);
}

void tell_once_beside_recording(const std::string& title, const std::string& text, const std::string& once)
{
    static std::set<std::string> told;
    if (!told.insert(title + '\n' + text + '\n' + once).second) return;
    if (vui::quit_requested()) {
        log_line(text);
        return;
    }
    // A popup raised inside the tick would stop the tick, and the drain with it, until someone answers.
    vui::post_task([title, text] {
        if (vui::quit_requested())
            log_line(text);
        else
            MessagePopup(title.c_str(), text.c_str());
    });
}
