// Once-told messages of the recording, shown outside the acquisition loop's tick or written to the log.
#include "acquisition/drain_notices.h"

#include <set>

#include "core/later_notices.h"

void tell_once_beside_recording(const std::string& title, const std::string& text, const std::string& once)
{
    static std::set<std::string> told;
    if (!told.insert(title + '\n' + text + '\n' + once).second) return;
    tell_after_event(title, text);
}
