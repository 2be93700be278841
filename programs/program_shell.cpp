// The program shell: start-up, the main window, the event loop and the close-down, the same in both editions but for the review popup.
#include "programs/program_shell.h"

#include <optional>

#include "core/config_store.h"
#include "core/owed_rows.h"
#include "core/seam.h"
#include "core/startup.h"
#include "programs/traces_left.h"
#include "platform/ui/userint.h"

int vantrel_main(int argc, char** argv, const std::function<int()>& main_window)
{
    (void)argc;
    (void)argv;
    initial_state();
#ifdef VANTREL_REVIEW
    MessagePopup("Vantrel Review", "Version 6.96");
#endif
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    closed_state();
    // A table that cannot be read at start is told once, however often the start reads it.
    std::optional<StartNotices> start_notices(std::in_place);
    if (ReadGlobalSetup() != 1) {
        close_down();
        return -1;
    }
    // The wafer a killed recording was writing gets its count: at once, or (its run rows still kept) once they are
    // written; asked before any is written, so that the runs they name are all known.
    count_traces_left();
    // Rows a recording kept for a table that was held or damaged, before a kill or an end too, by either program: a
    // batch of them, so that the window opens whatever the log holds; the ticks write the rest.
    write_owed_rows();
    if (main_window) {
        main_window();
        start_notices.reset();
        SetMouseCursor(-1);
        RunUserInterface();
    } else {
        report_missing_seam("the main window (sc_main)");
        SetMouseCursor(-1);
    }
    // Whatever ended the program (Exit, Stop then a stop request): what is still kept for a table is named in the log.
    log_rows_still_owed();
    close_down();
    return 0;
}
