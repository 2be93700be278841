// The batch-selection dialog of a chart: filling its lists from a preset, reading the batches its checks choose, and
// its OK, which hands them to the chart window (or, opened from the comparison, to one of the comparison's batches).
#include "spc/batch_dialog.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/all_or_entries.h"
#include "core/chart_record.h"
#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/panel_framework.h"
#include "core/text_utils.h"
#include "panels/compare.h"
#include "panels/wafers.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "spc/chart_catalogue.h"
#include "spc/chart_window.h"
#include "spc/compare_window.h"
#include "spc/run_rules.h"

namespace {

// The chart each open batch selection chooses the batches of, by panel.
std::map<int, ChartRecord> batch_charts;

// Whom the dialog's OK hands the batches to.
enum class BatchTarget { chart_window, compare_test, compare_por };

// Fills a check list from a one-column query after its item 0; entries of `chosen` are checked.
void fill_list(int panel, int ctrl, const std::string& sql, int width, const std::vector<std::string>& chosen)
{
    DbStatement st(hdbc, sql);
    if (!st.ok()) return;
    std::vector<char> text(static_cast<std::size_t>(width) + 1, '\0');
    long status = 0;
    if (DBBindColChar(st.handle(), 1, width + 1, text.data(), &status, "") != 0) ShowError();
    // Looked up, not scanned: a selection may name thousands of trace ids.
    const std::unordered_set<std::string> wanted(chosen.begin(), chosen.end());
    // A year of runs goes into the list at once, then the stored entries are checked.
    std::vector<std::string> labels;
    std::vector<int> values, checked;
    // Sized once: the rows are known by now, and every growth would be fresh memory to fault in.
    const long rows = DBNumberOfRecords(st.handle());
    if (rows > 0) {
        labels.reserve(static_cast<std::size_t>(rows));
        values.reserve(static_cast<std::size_t>(rows));
    }
    while (DBFetchNext(st.handle()) == 0) {
        right_text_trim(text.data());
        labels.emplace_back(text.data());
        values.push_back(static_cast<int>(values.size()) + 1);
        if (!wanted.empty() && wanted.count(labels.back())) checked.push_back(values.back());
    }
    InsertListItems(panel, ctrl, -1, labels, values);
    for (int k : checked) {
        CheckListItem(panel, ctrl, k, 1);
        CheckListItem(panel, ctrl, 0, 0);
    }
}

// The checked labels of a list from item 1 on; none when item 0 is checked.
std::vector<std::string> checked_labels(int panel, int ctrl, std::size_t width)
{
    std::vector<std::string> out;
    int all = 0;
    IsListItemChecked(panel, ctrl, 0, &all);
    if (all) return out;
    int n = 0;
    GetNumListItems(panel, ctrl, &n);
    for (int i = 1; i < n; ++i) {
        int on = 0;
        IsListItemChecked(panel, ctrl, i, &on);
        if (!on) continue;
        std::string label;
        GetLabelFromIndex(panel, ctrl, i, &label);
        out.push_back(label.substr(0, width));
    }
    return out;
}

void open_selection(ChartRecord chart, const BatchSelection& preset, BatchTarget target)
{
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    const CatalogueRow row = read_catalogue_row(chart);
    int points = row.points;
    chart.rules = row.rules & kAllRules;
    chart.natural = row.limits;
    if (spc_panel > 0 && chart.points > 2) points = chart.points;
    // The selection keeps the chart's identity and settings; its series is loaded when the selection is taken.
    chart.release_series();
    chart.points = points;
    const int dialog = LoadPanel(parent_panel > 0 ? parent_panel : 0, "wafers.uir", WAFERS);
    if (dialog < 0) {
        SetMouseCursor(VAL_DEFAULT_CURSOR);
        return;
    }
    std::erase_if(batch_charts, [](const auto& entry) {
        int visible = 0;
        return GetPanelAttribute(entry.first, ATTR_VISIBLE, &visible) < 0;
    });
    batch_charts[dialog] = chart;
    SetCtrlVal(dialog, WAFERS_POINTS, points);
    const bool endpoint = chart.type == METRIC_ENDPOINT;
    if (endpoint) SetCtrlAttribute(dialog, WAFERS_WAFER_LIST, ATTR_LABEL_TEXT, "Batch size to include");
    if (target != BatchTarget::chart_window)
        SetPanelAttribute(dialog, ATTR_TITLE, target == BatchTarget::compare_por ? "Select POR Batches" : "Select TEST Batches");
    const bool test = target != BatchTarget::compare_por;

    InsertListItem(dialog, WAFERS_WAFER_LIST, -1, "Select All", -2);
    const int standard[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 25, 50, 75, 100};
    for (int n : standard) {
        std::string label = endpoint ? vsys::strprintf(n == 1 ? "Batches with %i wafer" : "Batches with %i wafers", n)
                                     : vsys::strprintf("Trigger Number %i", n);
        InsertListItem(dialog, WAFERS_WAFER_LIST, -1, label.c_str(), n);
    }
    if (preset.wafers.empty()) CheckListItem(dialog, WAFERS_WAFER_LIST, 0, 1);
    for (const WaferCondition& condition : preset.wafers) {
        const int number = condition.number, l = condition.logic;
        if (l == 0 && number >= 1 && number <= 10) {
            CheckListItem(dialog, WAFERS_WAFER_LIST, number, 1);
            continue;
        }
        if (l == 0 && (number == 25 || number == 50 || number == 75 || number == 100)) {
            CheckListItem(dialog, WAFERS_WAFER_LIST, 10 + number / 25, 1);
            continue;
        }
        if (l == 0 && number < 1) continue;
        std::string label = "na";
        if (!test)
            label = vsys::strprintf(l < 0 ? "Trigger Numbers < %i" : l > 0 ? "Trigger Numbers > %i" : "Wafer %i", number);
        else if (endpoint)
            label = vsys::strprintf(l < 0 ? "Batches with < %i wafers" : l > 0 ? "Batches with > %i wafers"
                                                                                : "Batches with %i wafers",
                                    number);
        else
            label = vsys::strprintf(l < 0 ? "Trigger Numbers < %i" : l > 0 ? "Trigger Numbers > %i"
                                                                           : "Trigger Number %i",
                                    number);
        int items = 0;
        GetNumListItems(dialog, WAFERS_WAFER_LIST, &items);
        InsertListItem(dialog, WAFERS_WAFER_LIST, -1, label.c_str(), number);
        CheckListItem(dialog, WAFERS_WAFER_LIST, items, 1);
    }

    InsertListItem(dialog, WAFERS_TRACE_LIST, -1, "Select all", -1);
    CheckListItem(dialog, WAFERS_TRACE_LIST, 0, 1);
    fill_list(dialog, WAFERS_TRACE_LIST,
              endpoint ? "SELECT RTRIM(TRACE_ID) FROM ENDP_DAT ORDER BY SAV_DATE DESC, SAV_TIME DESC"
                       : "SELECT RTRIM(TRACE_ID) FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY SAV_DATE DESC, SAV_TIME DESC",
              32, preset.lots);
    InsertListItem(dialog, WAFERS_RECIPE_LIST, -1, "Select All", -1);
    CheckListItem(dialog, WAFERS_RECIPE_LIST, 0, 1);
    if (!endpoint)
        fill_list(dialog, WAFERS_RECIPE_LIST,
                  "SELECT DISTINCT RTRIM(RECIPE) FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY 1 ASC", 32,
                  preset.recipes);
    InsertListItem(dialog, WAFERS_SYSTEM_LIST, -1, "Select All", -1);
    CheckListItem(dialog, WAFERS_SYSTEM_LIST, 0, 1);
    fill_list(dialog, WAFERS_SYSTEM_LIST,
              endpoint ? "SELECT DISTINCT SYSTEM_ID FROM ENDP_DAT ORDER BY SYSTEM_ID ASC"
                       : "SELECT DISTINCT SYSTEM_ID FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY SYSTEM_ID ASC",
              16, preset.systems);
    for (int list : {WAFERS_WAFER_LIST, WAFERS_TRACE_LIST, WAFERS_RECIPE_LIST, WAFERS_SYSTEM_LIST})
        InstallCtrlCallback(dialog, list, vcore::all_excludes_entries, nullptr);
    if (target != BatchTarget::chart_window)
        InstallCtrlCallback(dialog, WAFERS_OK,
                            target == BatchTarget::compare_por ? select_por_batches : select_test_batches, nullptr);
    InstallPopup(dialog);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
}

}  // namespace

void open_batch_selection(const ChartRecord& chart, BatchSelection preset)
{
    // Endpoint data ignore the recipe; every other chart starts with the current process preset, never with a
    // placeholder for a name CONFIG could not give (told): the dialog is then not opened.
    if (chart.type == METRIC_ENDPOINT) {
        preset.recipes.clear();
    } else {
        char name[33] = "";
        if (!read_config(CFG_PROCESS_NAME, recipe_num, name)) return;
        right_text_trim(name);
        preset.recipes.assign(1, name);
    }
    open_selection(chart, preset, BatchTarget::chart_window);
}

int wafers_in_chart(int panel, int control, int event, void*, int, int)
{
    (void)panel;
    if (event != EVENT_COMMIT) return 0;
    // The comparison's buttons choose batches for the current process's charts: before any chart was shown, the
    // window's record names no process, and reading its catalogue made an empty table for process 0.
    ChartRecord chart = shown_chart();
    chart.process = recipe_num;
    // The comparison's buttons choose one of its two batches; any other caller the window's.
    if (compare_panel > 0 && control == COMPARE_POR)
        open_selection(chart, compared_batches().por, BatchTarget::compare_por);
    else if (compare_panel > 0 && control == COMPARE_TEST)
        open_selection(chart, compared_batches().test, BatchTarget::compare_test);
    else
        open_selection(chart, window_batches(), BatchTarget::chart_window);
    return 0;
}

ChartRecord batch_chart(int panel)
{
    const auto found = batch_charts.find(panel);
    return found != batch_charts.end() ? found->second : shown_chart();
}

int new_chart(int panel, int control, int event, void*, int, int)
{
    (void)control;
    if (event != EVENT_COMMIT) return 0;
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    // The chart this selection was opened for, whatever has been tested or shown since.
    ChartRecord chart = batch_chart(panel);
    batch_charts.erase(panel);
    if (spc_panel > 0) {
        DiscardMyPanel(&spc_panel);
        spc_panel = -1;
        forget_shown_chart();
    }
    int points = 0;
    GetCtrlVal(panel, WAFERS_POINTS, &points);
    chart.points = points;
    const BatchSelection selection = read_batch_dialog(panel);
    DiscardPanel(panel);
    display_new_chart(chart, selection);
    return 0;
}

BatchSelection read_batch_dialog(int dialog)
{
    BatchSelection selection;
    int all = 0;
    IsListItemChecked(dialog, WAFERS_WAFER_LIST, 0, &all);
    if (!all) {
        int n = 0;
        GetNumListItems(dialog, WAFERS_WAFER_LIST, &n);
        for (int i = 1; i < n; ++i) {
            int on = 0;
            IsListItemChecked(dialog, WAFERS_WAFER_LIST, i, &on);
            if (!on) continue;
            int value = 0;
            std::string label;
            GetValueFromIndex(dialog, WAFERS_WAFER_LIST, i, &value);
            GetLabelFromIndex(dialog, WAFERS_WAFER_LIST, i, &label);
            // The relation is read back from the label; ">" wins when a label holds both.
            const int logic = label.find('>') != std::string::npos   ? 1
                              : label.find('<') != std::string::npos ? -1
                                                                     : 0;
            selection.wafers.push_back({value, logic});
        }
    }
    selection.lots = checked_labels(dialog, WAFERS_TRACE_LIST, 32);
    selection.recipes = checked_labels(dialog, WAFERS_RECIPE_LIST, 32);
    selection.systems = checked_labels(dialog, WAFERS_SYSTEM_LIST, 16);
    return selection;
}
