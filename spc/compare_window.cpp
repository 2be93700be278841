// The batch comparison window and the two batch selections it holds.
#include "spc/batch_dialog.h"
#include "spc/compare_window.h"

#include <optional>

#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/panel_framework.h"
#include "core/sql_access.h"
#include "panels/compare.h"
#include "panels/s_chart.h"
#include "panels/wafers.h"
#include "platform/ui/userint.h"
#include "spc/chart_window.h"
#include "testing/window_menu.h"

namespace {

// The two batches of the comparison window, from its opening to its end.
ComparedBatches batches;

// Replaces one batch with the dialog's checks. The chart points stay: an open chart window keeps its series while
// the batches of a comparison are chosen.
void take_batch(int dialog, BatchSelection& batch)
{
    // The checks are read while the dialog still exists, and only then is it discarded.
    // DiscardMyPanel takes a handle by address, so it is given a local copy instead of the
    // parameter.
    batch = read_batch_dialog(dialog);
    int panel = dialog;
    DiscardMyPanel(&panel);
}

// Whether the run table holds a run; nothing when it could not be read (told): that is no empty table.
std::optional<bool> any_run()
{
    // Any row with a positive run number counts. Only the first fetch is looked at, so the
    // ordering changes which row comes back but not the answer.
    DbStatement st(hdbc, "SELECT TRACE_ID FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY SAV_DATE DESC, SAV_TIME DESC");
    if (!st.ok()) {
        // A missing run table counts as an empty one. The caller then shows its "no data" message
        // instead of a database error.
        if (DBError() == DB_NO_SUCH_TABLE) return false;
        ShowError();
        return std::nullopt;
    }
    char trace[33] = "";
    long status = 0;
    // A failed bind is reported, but the fetch still goes ahead; only the fetch result decides the
    // answer.
    if (DBBindColChar(st.handle(), 1, sizeof trace, trace, &status, "") != 0) ShowError();
    const int fetched = DBFetchNext(st.handle());
    if (fetched < 0) {
        ShowError();
        return std::nullopt;
    }
    // A fetch result of 0 means a row arrived. A positive result means the table held no run,
    // which gives false and leads to the "no data" popup.
    return fetched == 0;
}

}  // namespace

int compare_batches(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    // When FLAG_COMPARE is set, the three windows are closed through the window menu. Otherwise
    // each panel handle is discarded directly and set to -1 even if it was never open, so later ">
    // 0" tests see it as closed.
    if (Flags & FLAG_COMPARE) {
        discard_window(MENUBAR_WINDOW_BATCH_COMPARISON);
        discard_window(MENUBAR_WINDOW_SPC_CHART_LIST);
        discard_window(MENUBAR_WINDOW_SPC_CHART);
    } else {
        for (int* handle : {&spc_chart_selections, &spc_panel, &compare_panel}) {
            if (*handle > 0) DiscardMyPanel(handle);
            *handle = -1;
        }
    }
    // The batches and the shown chart are emptied before the run check, so a comparison that fails
    // to open leaves no batches behind.
    batches = ComparedBatches{};
    forget_shown_chart();
    if (!(Flags & FLAG_COMPARE)) {
        load_process_groups();
    }
    const std::optional<bool> found = any_run();
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    // An empty optional means the read failed and the error was already shown, so no popup
    // follows.
    if (!found) return 0;
    if (!*found) {
        MessagePopup("", "Cannot compare data sets because no data is in the database.");
        return 0;
    }
    compare_panel = LoadPanel(panel > 0 ? panel : 0, "compare.uir", COMPARE);
    // A failed load is stored as -1, so compared_batches and MenuCompare's "<= 0" test treat the
    // comparison as closed.
    if (compare_panel < 0) {
        compare_panel = -1;
        return 0;
    }
    set_panel_attributes(compare_panel, panel > 0 ? panel : 0, 0, 1);
    // The flag is cleared here; MenuCompare sets it again right after this call returns.
    Flags &= static_cast<std::uint8_t>(~FLAG_COMPARE);
    menu_tile(handle_menu, MENUBAR_WINDOW_TILE, nullptr, parent_panel);
    DisplayPanel(compare_panel);
    return 0;
}

int select_test_batches(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    take_batch(panel, batches.test);
    return 0;
}

int select_por_batches(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    take_batch(panel, batches.por);
    return 0;
}

int stop_compare(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    batches = ComparedBatches{};
    forget_shown_chart();
    discard_window(MENUBAR_WINDOW_BATCH_COMPARISON);
    discard_window(MENUBAR_WINDOW_SPC_CHART_LIST);
    discard_window(MENUBAR_WINDOW_SPC_CHART);
    return 0;
}

const ComparedBatches& compared_batches()
{
    static const ComparedBatches none;
    // While no comparison panel is open, a static empty pair is returned. Callers therefore always
    // get a valid reference, never stale batches.
    return compare_panel > 0 ? batches : none;
}

void MenuCompare(int menuBar, int, void*, int panel)
{
    if (compare_panel <= 0) {
        // The window is opened only when no comparison is showing. After that the flag is set and
        // the menu item is undimmed. The toggle at the end runs on every call.
        compare_batches(parent_panel > 0 ? parent_panel : panel, 0, EVENT_COMMIT, nullptr, 0, 0);
        Flags |= FLAG_COMPARE;
        SetMenuBarAttribute(menuBar, MENUBAR_WINDOW_BATCH_COMPARISON, ATTR_DIMMED, 0);
    }
    spc_sc_toggle(menuBar, MENUBAR_WINDOW_BATCH_COMPARISON, nullptr, sc_handle);
}
