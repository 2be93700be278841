// Leaving the program with its checks, naming the system, and switching real-time testing.
#include "acquisition/commands.h"

#include <string>

#include "acquisition/acquisition_seams.h"
#include "acquisition/realtime_backlog.h"
#include "acquisition/run_model.h"
#include "core/config_store.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/long_command.h"
#include "core/panel_framework.h"
#include "panels/SystemName.h"
#include "panels/s_chart.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"

int Shutdown(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (!check_password(&panel, &control, Shutdown, 0)) return 0;
    int running = 0;
    if (sc_handle > 0) GetCtrlVal(sc_handle, SCHART_START, &running);
    if (running) {
        MessagePopup("", "Data collection is in progress.  Please stop data collection, by pressing the STOP button, "
                         "before exiting.");
        SetCtrlVal(sc_handle, SCHART_EXIT, 0);
        return 0;
    }
    // A replay, summary or slideshow runs inside this very event loop: leaving now would take its windows and
    // buffers from under it.
    if (LongCommand::running()) {
        LongCommand refused("Exit");
        if (sc_handle > 0) SetCtrlVal(sc_handle, SCHART_EXIT, 0);
        return 0;
    }
    acquisition_seams().saveAllAndExport(0);
    if (!ConfirmPopup("", "Are sure you want to exit Vantrel?")) {
        if (sc_handle > 0) SetCtrlVal(sc_handle, SCHART_EXIT, 0);
        return 0;
    }
    if (legend_panel > 0) {
        int width = 0, visible = 0;
        GetPanelAttribute(legend_panel, ATTR_WIDTH, &width);
        GetPanelAttribute(legend_panel, ATTR_VISIBLE, &visible);
        char value[kIniValueSize];
        vsys::format_into(value, sizeof value, "%d", width);
        read_rite_ini("VANTREL.INI", 1, "[VANTREL]", "LEGEND_WIDTH", value);
        vsys::format_into(value, sizeof value, "%d", visible ? 1 : 0);
        read_rite_ini("VANTREL.INI", 1, "[VANTREL]", "LEGEND_VISIBLE", value);
    }
    // The wafers real-time testing has not tested yet, as at a stop request.
    test_wafers_left();
    for (int* p : {&realtime_panel, &legend_panel, &spc_panel, &list_panel, &spc_chart_selections, &compare_panel})
        if (*p > 0) DiscardMyPanel(p);
    DiscardMyPanel(&sc_handle);
    DiscardMyPanel(&parent_panel);
    sc_handle = -1;
    handle_menu = -1;
    QuitUserInterface(0);
    return 0;
}

void return_to(int, int, void*, int)
{
    if (sc_handle <= 0) return;
    SetCtrlVal(sc_handle, SCHART_EXIT, 1);
    Shutdown(sc_handle, SCHART_EXIT, EVENT_COMMIT, nullptr, 0, 0);
}

int panel_shutdown(int panel, int event, void*, int, int)
{
    if (event == EVENT_CLOSE) Shutdown(panel, SCHART_EXIT, EVENT_COMMIT, nullptr, 0, 0);
    return 0;
}

void toggle_realtime(int menuBar, int item, void*, int)
{
    int checked = 0;
    GetMenuBarAttribute(menuBar, item, ATTR_CHECKED, &checked);
    char value[33];
    vsys::format_into(value, sizeof value, "%s", checked ? "0 0" : "0 1");
    // The switch follows what is stored: a write that failed leaves it as it was.
    std::string failed;
    {
        SqlErrorCapture errors;
        get_put_char(hdbc, CFG_SETTING, CFG_REALTIME_TESTING, CONFIG_WRITE, value);
        if (errors.any()) failed = errors.first();
    }
    if (!failed.empty()) {
        ShowErrorText(failed);
        return;
    }
    current_file_index = checked ? -1 : 0;
    SetMenuBarAttribute(menuBar, item, ATTR_CHECKED, checked ? 0 : 1);
}

void system_name(int, int, void*, int)
{
    int dialog = LoadPanel(0, "SystemName.uir", SYSNAME);
    if (dialog <= 0) return;
    // A name that could not be read (told) is offered as nothing: OK stores only what is typed.
    char name[33] = "";
    if (!read_config(CFG_SETTING, CFG_SYSTEM_NAME, name)) name[0] = '\0';
    SetCtrlAttribute(dialog, SYSNAME_NAME, ATTR_MAX_ENTRY_LENGTH, 32);
    SetCtrlVal(dialog, SYSNAME_NAME, name);
    InstallPopup(dialog);
    int p = 0, c = 0;
    for (;;) {
        if (GetUserEvent(1, &p, &c) == 0) {
            c = SYSNAME_CANCEL;  // nobody can answer any more: as Cancel
            break;
        }
        if (p == dialog && (c == SYSNAME_OK || c == SYSNAME_CANCEL)) break;
    }
    // The runs being recorded keep the system name they started with.
    if (c == SYSNAME_OK && !acq().active) {
        std::string text;
        GetCtrlVal(dialog, SYSNAME_NAME, &text);
        if (!text.empty()) {
            char value[33];
            vsys::format_into(value, sizeof value, "%s", text.c_str());
            std::string failed;
            {
                SqlErrorCapture errors;
                get_put_char(hdbc, CFG_SETTING, CFG_SYSTEM_NAME, CONFIG_WRITE, value);
                if (errors.any()) failed = errors.first();
            }
            if (!failed.empty()) {
                // Not stored (another program held the table past the wait, or the write failed): the title keeps
                // the name that is stored.
                ShowErrorText(failed);
            } else {
                show_main_title();
            }
        }
    }
    DiscardPanel(dialog);
}

void ViewLog(int, int, void*, int) { acquisition_seams().request_logfile(0, 0, EVENT_COMMIT, nullptr, 0, 0); }
