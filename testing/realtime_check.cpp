// The real-time limit check: a value beyond the stored limits of an activated chart becomes an alarm row and a line.
#include "testing/realtime_check.h"

#include <map>
#include <set>
#include <string>
#include <utility>

#include "core/chart_record.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/owed_rows.h"
#include "core/schema.h"
#include "core/sql_access.h"
#include "panels/realtime.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "testing/testing_seams.h"

namespace {

constexpr double kBreachMargin = 1e-9;

// The rows stored (written or kept) by tests of wafers that did not end whole: a wafer tested again stores only those
// it did not store before. Forgotten when its test ends whole (a later re-test stores every row again).
struct WaferRows {
    std::pair<int, int> testing{-1, -1};  // the wafer whose test is storing rows now
    std::map<std::pair<int, int>, std::set<std::string>> stored;
};
WaferRows& wafer_rows()
{
    static WaferRows rows;
    return rows;
}
constexpr std::size_t kMostUnfinishedWafers = 256;

unsigned long rows_lost = 0;
// The table and cause last told of a row neither written nor kept: told again only after the log kept a row or that
// table took one since, so that a disk that stays full is told once, not at each wafer tried again.
std::string loss_told, loss_table;

// Writes a row of the wafer or keeps it for its table; false when it was stored before. A row neither written nor
// kept is told and counted: its wafer is not tested.
bool store_wafer_row(const OwedRow& row)
{
    WaferRows& rows = wafer_rows();
    const bool testing = rows.testing == std::make_pair(row.run, row.wafer);
    if (testing && rows.stored[rows.testing].count(row.sql)) return false;
    if (!row_stored(store_row(row), row.table)) {
        ++rows_lost;
        return true;
    }
    if (testing) rows.stored[rows.testing].insert(row.sql);
    return true;
}

void raise_alarm(const ChartRecord& chart, int run, int wafer, double value, const char* trace_id, int rule,
                 const char* sign, double limit, bool raise_window)
{
    status_color = STATUS_YELLOW;
    std::string sql = vsys::strprintf("INSERT INTO OOC_ALRM VALUES (%i, %i, %i, %i, %i, %i, %i, %i)", run, wafer,
                                      chart.channel, chart.type, chart.subtype, chart.step, rule, 0);
    // Shown once: a wafer tested again after its test was cut short already showed the alarms it stored.
    if (!store_wafer_row({"OOC_ALRM", run, wafer,
                          vsys::strprintf("RUN = %i AND WAFER = %i AND CHANNEL = %i AND TYPE = %i AND SUB_TYPE = %i AND "
                                          "INDEX = %i AND RULE = %i",
                                          run, wafer, chart.channel, chart.type, chart.subtype, chart.step, rule),
                          sql}))
        return;
    char title[96] = "";
    testing_seams().form_chart_title(title, chart.channel, chart.type, chart.subtype, chart.step);
    std::string line = trace_id && *trace_id
                           ? vsys::strprintf("%s (%.3lf) %s %.3lf on trigger %d of %s", title, value, sign, limit,
                                             wafer, trace_id)
                           : vsys::strprintf("%s (%.3lf) %s %.3lf on trigger %d of Run# %.8d", title, value, sign,
                                             limit, wafer, run);
    // The window is loaded with acquisition; without it the row and the colour stand alone.
    if (realtime_panel <= 0) return;
    InsertListItem(realtime_panel, REALTIME_ALARMS, -1, line.c_str(), 0);
    int count = 0;
    GetNumListItems(realtime_panel, REALTIME_ALARMS, &count);
    if (count > 0) SetCtrlIndex(realtime_panel, REALTIME_ALARMS, count - 1);
    if (raise_window) DisplayPanel(realtime_panel);
}

}  // namespace

bool row_stored(const RowOutcome& outcome, const std::string& table)
{
    if (outcome.stored == RowStored::lost || outcome.stored == RowStored::refused) {
        if (outcome.why != loss_told) ShowErrorText(outcome.why);
        loss_told = outcome.why;
        loss_table = table;
        return false;
    }
    if (outcome.stored == RowStored::owed || table == loss_table) loss_told.clear();
    if (!outcome.why.empty()) tell_owed_row_failure(table, outcome.why);
    return true;
}

int realtime_check(ChartRecord& chart, int run, int wafer, double value, const char* trace_id, bool raise_window)
{
    const TestingSeams& seams = testing_seams();
    int pager = 0, halt = 0;
    char trees[105] = "";
    char popup[255] = "";
    // The catalogue and limits read are those of the current process, which the record names.
    if (seams.chart_preferences(CHART_READ, &chart.channel, &chart.type, &chart.subtype, &chart.step, &chart.points, &pager,
                                &chart.rules, &chart.natural, trees, popup, &halt) == 0)
        return 0;
    double limits[3] = {0, 0, 0};
    if (seams.step_specs(LIMITS_READ, chart.type, chart.subtype, chart.channel, chart.step, limits) == 0) return 0;
    if (chart.natural == 0 && (chart.rules & 2) && limits[0] - value > kBreachMargin)
        raise_alarm(chart, run, wafer, value, trace_id, 1, "<", limits[0], raise_window);
    if (chart.natural == 0 && (chart.rules & 1) && value - limits[2] > kBreachMargin)
        raise_alarm(chart, run, wafer, value, trace_id, 0, ">", limits[2], raise_window);
    return 0;
}

int DbTestServices::step_specs(int type, int subtype, int channel, int step, double limits[3])
{
    const TestingSeams& seams = testing_seams();
    return seams.step_specs(LIMITS_READ, static_cast<short>(type), static_cast<short>(subtype), static_cast<short>(channel),
                            static_cast<short>(step), limits);
}

namespace {

int create_result_table(ResultTable table, int a, int b)
{
    switch (table) {
    case ResultTable::step: return create_step_table(&hdbc, a, b);
    case ResultTable::stpm: return create_stpm_table(&hdbc, a, b);
    case ResultTable::area: return create_area_table(&hdbc, a);
    case ResultTable::timer: return create_timer_table(&hdbc, a);
    case ResultTable::other: return create_other_table(&hdbc, a);
    }
    return 0;
}

std::string result_table_file(ResultTable table, int a, int b)
{
    switch (table) {
    case ResultTable::step: return vsys::strprintf("STEP%.2d%.2d.DBF", a, b);
    case ResultTable::stpm: return vsys::strprintf("STPM%.2d%.2d.DBF", a, b);
    case ResultTable::area: return vsys::strprintf("AREA_%.2d.DBF", a);
    case ResultTable::timer: return vsys::strprintf("TIMER_%.2d.DBF", a);
    case ResultTable::other: return vsys::strprintf("OTHER_%.2d.DBF", a);
    }
    return {};
}

}  // namespace

void DbTestServices::insert_row(const std::string& sql, ResultTable table, int a, int b)
{
    // A table with no file yet is created before its first row rather than after that row failed: the
    // same table at the same moment, without reading and refusing the INSERT first. Tables written before
    // are not created again; one gone since is created when its row finds it missing.
    static std::set<std::string> written;
    const std::string name = result_table_file(table, a, b);
    const std::string file = vsys::path_join(vt_dir, name);
    if (!written.count(file)) create_result_table(table, a, b);
    // A table another program holds, or a damaged one, keeps the row on the disk for later: the wafer counts as
    // tested all the same.
    store_wafer_row({name.substr(0, name.size() - 4), run_, wafer_, vsys::strprintf("RUN = %i AND WAFER = %i", run_, wafer_),
                     sql});
    written.insert(file);
}

unsigned long rows_neither_written_nor_kept() { return rows_lost; }

void begin_wafer_rows(int run, int wafer)
{
    WaferRows& rows = wafer_rows();
    if (rows.stored.size() >= kMostUnfinishedWafers && !rows.stored.count({run, wafer})) rows.stored.erase(rows.stored.begin());
    rows.testing = {run, wafer};
}

void end_wafer_rows(bool whole)
{
    WaferRows& rows = wafer_rows();
    if (whole) rows.stored.erase(rows.testing);
    rows.testing = {-1, -1};
}

void DbTestServices::realtime_check(int channel, int type, int subtype, int step, int run, int wafer, double value)
{
    ChartRecord chart = chart_of(recipe_num, channel, type, subtype, step);
    ::realtime_check(chart, run, wafer, value, trace_id_.c_str(), raise_window_);
}
