// The wafer a killed recording was writing: counted by its run at the next start and kept for its real-time test.
#include "programs/traces_left.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "acquisition/backlog_file.h"
#include "acquisition/realtime_backlog.h"
#include "core/channel_text.h"
#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/globals.h"
#include "core/later_notices.h"
#include "core/owed_rows.h"
#include "core/run_table.h"
#include "core/sql_access.h"
#include "core/table_roles.h"
#include "core/text_utils.h"
#include "core/trace_file.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/file.h"
#include "platform/sys/format.h"

namespace {

struct RunRowRead {
    int wafers = 0;
    int rate_index = 0;
    int complete = 0;
    std::string channels, recipe, system;
};

// What the run table says of a run, read by its key; none when it has no row or (`failed` set) could not be read.
std::optional<RunRowRead> read_run_row(int run, bool* failed = nullptr)
{
    if (failed) *failed = true;
    DbStatement st(hdbc, vsys::strprintf("SELECT NUM_WAF, RATE, COMPLETE, CHANNELS, RTRIM(RECIPE), RTRIM(SYSTEM_ID) "
                                         "FROM VT_INFO WHERE RUN_NUM = %d",
                                         run));
    if (!st.ok()) return std::nullopt;
    RunRowRead row;
    char channels[20] = "", recipe[33] = "", system[17] = "";
    long s[6] = {};
    if (DBBindColInt(st.handle(), 1, &row.wafers, &s[0]) < 0 || DBBindColInt(st.handle(), 2, &row.rate_index, &s[1]) < 0 ||
        DBBindColInt(st.handle(), 3, &row.complete, &s[2]) < 0 ||
        DBBindColChar(st.handle(), 4, sizeof channels, channels, &s[3], "") < 0 ||
        DBBindColChar(st.handle(), 5, sizeof recipe, recipe, &s[4], "") < 0 ||
        DBBindColChar(st.handle(), 6, sizeof system, system, &s[5], "") < 0)
        return std::nullopt;
    const int fetched = DBFetchNext(st.handle());
    if (failed) *failed = fetched < 0;
    if (fetched != 0) return std::nullopt;
    if (s[0] == -2) row.wafers = 0;
    if (s[2] == -2) row.complete = 0;
    row.channels = channels;
    row.recipe = recipe;
    row.system = system;
    return row;
}

// The newest run of the run table; none when it cannot be read, 0 when it holds none.
std::optional<int> newest_run()
{
    // The rows in the order of their run numbers, only the first fetched: once the table's order is known (noted at an
    // earlier reading) that is a read of the last records, where MAX() reads the whole column.
    DbStatement st(hdbc, "SELECT RUN_NUM FROM VT_INFO ORDER BY RUN_NUM DESC, NUM_WAF DESC");
    if (!st.ok()) return std::nullopt;
    int run = 0;
    long status = 0;
    if (DBBindColInt(st.handle(), 1, &run, &status) < 0) return std::nullopt;
    const int fetched = DBFetchNext(st.handle());
    // No row: no run; a read that failed is no answer.
    if (fetched != 0) return fetched > 0 ? std::optional<int>(0) : std::nullopt;
    return status == -2 ? 0 : run;
}

bool trace_there(int run, int wafer)
{
    struct stat st {};
    return ::stat(wafer_trace_path(vt_dir, run, wafer).c_str(), &st) == 0;
}

// The place of a channel in a scan as the loop finds it: the board stores the highest channel first.
int scan_position(std::uint32_t mask, int saved, int channel)
{
    int k = 0;
    for (int i = 1; i <= channel && i <= 32; ++i)
        if (mask & (1u << (i - 1))) ++k;
    return saved - k;
}

// How much of the trace the recording's trigger held, as the loop counts a precoat wafer's length (the saved setup is
// the one the recording started with); none when the trace or its trigger channel cannot be read that way.
std::optional<int> triggered_length(const std::string& path, const ChannelText& layout, int rate_index)
{
    const int rate = rate_index > 0 ? rate_index : 1;
    const int saved = layout.saved;
    if (saved <= 0) return std::nullopt;
    const auto reads = [&](int channel) {
        return channel >= 1 && channel <= 32 && (layout.mask & (1u << (channel - 1))) &&
               !(channel_type[channel] >= 20 && channel_type[channel] <= 22);
    };
    if ((trigger >= 1 && !reads(trig_ch)) || (trigger >= 2 && !reads(trig_2_ch))) return std::nullopt;
    vsys::File f = vsys::File::open(path, "rb");
    if (!f) return std::nullopt;
    if (!read_trace_header(f.get())) return std::nullopt;
    const std::size_t values = static_cast<std::size_t>(saved) * static_cast<std::size_t>(rate);
    std::vector<std::int16_t> block(values);
    char trailer[kBlockTrailerBytes];
    const double volts = BinaryToVoltage[layout.adc_bits == 1 ? 1 : 0];
    const int t1 = scan_position(layout.mask, saved, trig_ch), t2 = scan_position(layout.mask, saved, trig_2_ch);
    const auto scaled = [&](std::size_t at, int channel) { return channel_slope[channel] * volts * block[at] + channel_inter[channel]; };
    const int step = rate_index > 0 ? 1 : std::abs(rate_index);
    int length = 0;
    short old_edge = 0;
    while (f.read(block.data(), sizeof(std::int16_t), values) == values && f.read(trailer, 1, sizeof trailer) == sizeof trailer) {
        bool hit = trigger <= 0;
        for (int j = 0; j < rate && !hit; ++j) {
            const std::size_t scan = static_cast<std::size_t>(j) * static_cast<std::size_t>(saved);
            bool now = trig_log * scaled(scan + static_cast<std::size_t>(t1), trig_ch) > trig_log * trig_val;
            if (trigger >= 2) now = now && trig_2_log * scaled(scan + static_cast<std::size_t>(t2), trig_2_ch) > trig_2_log * trig_2_val;
            if (trig_type == 0) {
                hit = now;
            } else {
                hit = old_edge == 0 && now;
                old_edge = now ? 1 : 0;
            }
        }
        if (hit) length += step;
    }
    return length;
}

// The recipe a precoat wafer is recorded under, as a Stop names it.
std::string precoat_recipe(std::string name)
{
    const std::size_t at = name.find("PRECOAT");
    if (at == std::string::npos || name.size() - at > 7) name = name.substr(0, 23) + " PRECOAT";
    return name;
}

// The run row's precoat recipe and trace id, as a Stop gives a precoat wafer that is the first of its run.
void name_precoat_run(int run, const RunRowRead& row, std::string& recipe)
{
    const std::string name = precoat_recipe(row.recipe);
    recipe = name;
    const std::string trace = vsys::strprintf("%s:%.8d PRECOAT", row.system.substr(0, 13).c_str(), run);
    for (const std::string& sql :
         {vsys::strprintf("UPDATE VT_INFO SET RECIPE = '%s' WHERE RUN_NUM = %d", sql_quote(name.c_str()).c_str(), run),
          vsys::strprintf("UPDATE VT_INFO SET TRACE_ID = '%s' WHERE RUN_NUM = %d", sql_quote(trace.c_str()).c_str(), run)})
        if (DBImmediateSQL(hdbc, sql.c_str()) != 0)
            log_line(vsys::strprintf("The run row of run %d, whose precoat wafer a killed recording was writing, cannot "
                                     "be given its precoat recipe (%s).",
                                     run, database_error_text().c_str()));
}

// A precoat wafer that is not the first of its run goes to a run of its own, as a Stop moves it: its trace becomes the
// first of the next free run, whose row is its run's under the precoat recipe, timed as the trace began. The new run's
// number; none (nothing moved) when the trace or the row cannot be.
std::optional<int> split_precoat(int run, int wafer, const RunRowRead& row, int newest, std::string& recipe)
{
    int moved_to = std::max(newest, run) + 1;
    for (;; ++moved_to) {
        if (moved_to > 99999999) return std::nullopt;
        if (trace_there(moved_to, 1)) continue;
        bool failed = false;
        if (read_run_row(moved_to, &failed)) continue;
        // A row that cannot be read is no free number: nothing is moved.
        if (failed) return std::nullopt;
        break;
    }
    const std::string from = wafer_trace_path(vt_dir, run, wafer), to = wafer_trace_path(vt_dir, moved_to, 1);
    std::string date, time;
    {
        vsys::File f = vsys::File::open(from, "rb");
        const std::optional<TraceHeader> header = f ? read_trace_header(f.get()) : std::nullopt;
        if (header) {
            date = header->date;
            time = colon_time(header->time);
        }
    }
    // A trace that exists stays as it is.
    if (!vsys::rename_no_replace(from, to)) return std::nullopt;
    const std::string name = precoat_recipe(row.recipe);
    recipe = name;
    const std::string trace = vsys::strprintf("%s:%.8d PRECOAT", row.system.substr(0, 13).c_str(), moved_to);
    const std::string sql = vsys::strprintf(
        "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RATE, SYSTEM_ID, RECIPE, TRACE_ID, CHANNELS, SAV_DATE, SAV_TIME, COMMENT, "
        "TRACE_DEL, COMPLETE, CASSETTE) SELECT %d, 1, RATE, SYSTEM_ID, '%s', '%s', CHANNELS, '%s', '%s', COMMENT, 0, 0, 0 "
        "FROM VT_INFO WHERE RUN_NUM = %d",
        moved_to, sql_quote(name.c_str()).c_str(), sql_quote(trace.c_str()).c_str(), sql_quote(date.substr(0, 10).c_str()).c_str(),
        sql_quote(time.substr(0, 8).c_str()).c_str(), run);
    if (DBImmediateSQL(hdbc, sql.c_str()) != 0) {
        const std::string why = database_error_text();
        // Back where it was: the wafer stays the last of its run.
        if (!vsys::rename_no_replace(to, from))
            log_line(vsys::strprintf("The precoat wafer %d of run %d, moved to %s, cannot be given its run (%s) nor be put "
                                     "back.",
                                     wafer, run, to.c_str(), why.c_str()));
        return std::nullopt;
    }
    return moved_to;
}

// The last trace of a run, when a kill can have cut it: past the run's count, or the first wafer of a run no test has
// marked yet. The wafers the list names already are no one's to add.
void take_up_run(int run, int newest, const std::set<std::pair<int, int>>& listed)
{
    const std::optional<RunRowRead> row = read_run_row(run);
    if (!row) return;
    int last = row->wafers;
    while (last < 999 && trace_there(run, last + 1)) ++last;
    const bool past_count = last > row->wafers;
    const bool first_untested = last == 1 && row->wafers == 1 && row->complete == 0 && trace_there(run, 1);
    const bool in_list = listed.count({run, last}) > 0;
    if (!past_count && (!first_untested || in_list)) return;
    const std::string path = wafer_trace_path(vt_dir, run, last);
    // A run being recorded (here or by another program on the directory) counts and tests its own wafers.
    TraceLocks held;
    if (!held.lock(path)) return;
    const ChannelText layout = parse_channel_text(row->channels.c_str());
    const std::optional<int> length = triggered_length(path, layout, row->rate_index);
    // A run's first file before its trigger holds the block before it only: no wafer.
    if (!past_count && (!length || *length == 0)) return;
    const bool precoat = length && *length > precoat_minimum;
    std::string recipe = row->recipe;
    bool testable = true;
    int tested_run = run, tested_wafer = last, counted = last;
    if (precoat && last == 1) {
        name_precoat_run(run, *row, recipe);
    } else if (precoat) {
        if (const std::optional<int> moved = split_precoat(run, last, *row, newest, recipe)) {
            tested_run = *moved;
            tested_wafer = 1;
            counted = last - 1;
        } else {
            testable = false;
            log_line(vsys::strprintf("The precoat wafer %d of run %d, cut short by the end of the recording that wrote "
                                     "it, cannot be moved to a run of its own: it is kept in that run and not tested.",
                                     last, run));
        }
    }
    // Tested as a wafer a Stop cut short: kept in the list before it is counted, so a start cut short here finds it
    // again, never twice.
    if (testable && !in_list && current_file_index != -1) {
        FinishedWafer w;
        w.directory = vt_dir;
        w.run = tested_run;
        w.wafer = tested_wafer;
        w.precoat = precoat;
        w.recipe = recipe.empty() ? std::string("INVALID RECIPE") : recipe.substr(0, 32);
        w.mask = layout.mask;
        w.saved = layout.saved;
        w.channels = layout.channels ? *layout.channels : 0;
        for (int c = 32; c >= 1 && w.channels == 0; --c)
            if (layout.mask & (1u << (c - 1))) w.channels = c;
        w.rate_index = row->rate_index == 0 ? 1 : row->rate_index;
        w.rate = w.rate_index > 0 ? w.rate_index : 1;
        w.adc_bits = layout.adc_bits == 1 ? 1 : 0;
        const bool fits = w.saved >= 1 && w.saved <= w.channels && w.channels <= 32 && w.mask != 0 &&
                          w.rate_index >= -100000 && w.rate_index <= 100000;
        const vsys::Result kept = fits ? keep_wafer_for_test(w)
                                       : vsys::Result::failure("its run row names no channels it could be read with");
        if (!kept)
            log_line(vsys::strprintf("Wafer %d of run %d, cut short by the end of the recording that wrote it, cannot be "
                                     "kept for its real-time test (%s): it is not tested.",
                                     tested_wafer, tested_run, kept.error.c_str()));
    }
    if (counted > row->wafers &&
        DBImmediateSQL(hdbc, vsys::strprintf("UPDATE VT_INFO SET NUM_WAF = %d WHERE RUN_NUM = %d", counted, run).c_str()) != 0)
        log_line(vsys::strprintf("Run %d has traces of %d wafers, but its row counts %d and cannot be corrected (%s).",
                                 run, counted, row->wafers, database_error_text().c_str()));
}

// The runs `runs` (with the newest run then, `newest`, and the runs the list of untested wafers names).
void take_up_runs(std::set<int> runs, int newest)
{
    // A recording beside another one on the directory may not have the newest run: its earlier wafers name its own.
    std::set<std::pair<int, int>> listed;
    std::string why;
    const std::string list = backlog_file_path(vt_dir);
    if (vsys::file_exists(list)) {
        const std::optional<std::string> text = read_backlog_file(list, &why);
        // A list that cannot be read may name any wafer: none is taken up meanwhile (the list's reader tells why).
        if (!text) return;
        for (const FinishedWafer& w : parse_backlog(*text, vt_dir).wafers) {
            runs.insert(w.run);
            listed.insert({w.run, w.wafer});
        }
    }
    for (int run : runs) take_up_run(run, newest, listed);
}

}  // namespace

void count_traces_left()
{
    if (vt_dir.empty()) return;
    clear_backlog_temporaries(vt_dir);
    if (hdbc <= 0) return;
    const bool kept = rows_owed("VT_INFO");
    std::optional<int> newest;
    {
        // Rows kept for the run table as a rule mean it is held: its newest run is not waited for then.
        std::optional<vsql::LockWaitCap> no_wait;
        if (kept) no_wait.emplace(0.05);
        newest = newest_run();
    }
    std::set<int> runs;
    if (newest && *newest > 0) runs.insert(*newest);
    if (kept) {
        // The kept run rows may hold the count: the runs a kill can have cut, the newest now and those the kept rows
        // name, are taken up once they are written (not those a recording begun meanwhile makes). The log is read for
        // them a piece a tick, never here: a long log would hold up the start.
        once_run_rows_written([dir = vt_dir, runs](const KeptRunRows& named) {
            if (dir != vt_dir || hdbc <= 0) return;
            std::set<int> all = runs;
            all.insert(named.runs.begin(), named.runs.end());
            // The other program wrote some of them first: the newest run now stands for those it may have named.
            if (!named.all_known)
                if (const std::optional<int> newest_now = newest_run(); newest_now && *newest_now > 0)
                    all.insert(*newest_now);
            if (!all.empty()) take_up_runs(all, *all.rbegin());
        });
        return;
    }
    if (!newest) return;
    take_up_runs(runs, *newest);
}
