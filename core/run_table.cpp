// info_table and its select codes, determine_run and delete_db_records over VT_INFO and the result tables.
#include "core/run_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/channel_text.h"
#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/core_seams.h"
#include "core/ini_file.h"
#include "core/run_lookup.h"
#include "core/run_row.h"
#include "core/run_rows_deletion.h"
#include "core/schema.h"
#include "core/table_roles.h"
#include "core/text_utils.h"
#include "core/trace_file.h"
#include "core/wait_panel.h"
#include "panels/s_chart.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/sys/timing.h"
#include "platform/ui/userint.h"

// Each VoltageToBinary entry is the reciprocal of the BinaryToVoltage entry at the same index:
// 1638.4 × 0.0006103515625 = 1, and 409.5 × 0.002442002442 ≈ 1.
int ADCBits = 0;
const double BinaryToVoltage[2] = {0.0006103515625, 0.002442002442};
const double VoltageToBinary[2] = {1638.4, 409.5};

namespace {

// A run-0 row written only into a VT_INFO that info_table_once has just created, never into one
// that already existed.
const char* kPlaceholder = "INSERT INTO VT_INFO VALUES (0, 0, 0, 'b ', 'b ', 'b ', 'b ', 'b ', 'b ', 'b ', 0, 0, 0)";
const char* kPorComment = "Type comments here to describe the Process of Record (POR).";

void set_text(char* word, const char* text, int n)
{
    if (word) copy_bounded(word, text, n);
}

// Caps the wafer count used for trace file loops: 1500 gives 999, while 999 and anything below are
// kept.
int wafers_of(int num_waf) { return num_waf >= 1000 ? 999 : num_waf; }

std::string trace_file(const std::string& dir, int run, int wafer) { return wafer_trace_path(dir, run, wafer); }

// Used as the trace directory whenever the connection is not the working one, and by archive as
// the target root; "NA" there means no archive is configured.
std::string archive_key()
{
    char value[kIniValueSize];
    read_rite_ini("VANTREL.INI", 0, "[VANTREL]", "ARCHIVE", value);
    // A missing key counts as no archive.
    if (static_cast<unsigned char>(value[0]) == kIniMissing) return "NA";
    return value;
}

// Builds the 19-character CHANNELS text: mask 5 with 2 saved gives "U0000000005 02 10.0", which is
// why callers copy it with a bound of 19.
std::string channel_text(std::uint32_t mask, std::uint8_t saved)
{
    return vsys::strprintf("U%.10u %.2hd %.1f", mask, static_cast<short>(saved), 10.0);
}

std::string channel_text() { return channel_text(VantrelChannelStatusBits, saved_channels); }

bool run_table_exists(int connection)
{
    // Only tells whether the statement could be prepared, which is whether the table is there; the
    // run-0 row need not exist.
    DbStatement st(connection, "SELECT RUN_NUM FROM VT_INFO WHERE RUN_NUM = 0");
    return st.ok();
}

void put_row(int s)
{
    if (DBPutRecord(s) != 0) ShowError();
}

// INFO_READ_RUN and INFO_READ_TRACE_ID: the row becomes the current run, or the caller's record when one is given.
int read_run(int s, RunRow& row, const run_info_request& r, RunRecord* record)
{
    // With a record, only the record is filled and every global is left alone; without one, a miss
    // resets the current run's texts to "NA" and its wafer count to 0.
    int fetch = DBFetchNext(s);
    if (record) {
        if (fetch == 0) {
            row.trim();
            *record = run_record_of(row);
        }
        return fetch;
    }
    if (fetch != 0) {
        num_of_wafers = 0;
        for (char* w : {r.recipe, r.trace_id, r.comment}) set_text(w, "NA", 32);
        set_text(r.system_id, "NA", 16);
        std::strcpy(save_time, "NA");
        std::strcpy(save_date, "NA");
        return fetch;
    }
    row.trim();
    run_num = row.run;
    num_of_wafers = row.num_waf;
    // A stored rate of 0 reads as 10. A negative rate is kept in sample_rate_index but sample_rate
    // falls to 1, so rate -3 gives index -3 and rate 1.
    int rate = row.rate == 0 ? 10 : row.rate;
    sample_rate_index = rate;
    sample_rate = rate > 0 ? rate : 1;
    set_text(r.recipe, row.recipe, 32);
    set_text(r.system_id, row.system_id, 16);
    set_text(r.trace_id, row.trace_id, 32);
    read_channel_text(row.channels);
    copy_bounded(save_time, row.sav_time, 8);
    set_text(r.comment, row.comment, 64);
    copy_bounded(save_date, row.sav_date, 10);
    if (r.complete) *r.complete = row.complete;
    if (r.cassette) *r.cassette = row.cassette;
    return 0;
}

// `layout`: the recording's channels and rate; without it the setup's.
int new_run(int s, RunRow& row, const run_info_request& r, const RecordedChannels* layout)
{
    // A failed create is only shown: the row is still filled and put, and the function returns -1
    // either way.
    if (DBCreateRecord(s) != 0) ShowError();
    row.run = run_num;
    row.rate = layout ? layout->rate_index : sample_rate_index;
    std::string now = TimeStr();
    get_converted_date(save_date);
    copy_bounded(row.sav_date, save_date, 10);
    copy_bounded(save_time, now.c_str(), 8);
    copy_bounded(row.sav_time, save_time, 8);
    // SYSTEM_ID holds 16 characters; the trace id takes the first 12.
    copy_bounded(row.system_id, r.system_id, 16);
    // The row already holds up to 16 characters of SYSTEM_ID, so this cut to 12 shortens only the
    // caller's text, which the trace id built below then uses.
    if (r.system_id && strnlen(r.system_id, 13) > 12) r.system_id[12] = '\0';
    if (r.trace_id) {
        // Trace id is "system:date time" from the values just saved, bounded to 33 bytes with its
        // terminator before 32 of them go into the row.
        vsys::format_into(r.trace_id, 33, "%s:%s %s", r.system_id ? r.system_id : "", save_date, save_time);
        copy_bounded(row.trace_id, r.trace_id, 32);
    }
    copy_bounded(row.recipe, r.recipe, 32);
    row.num_waf = 1;
    copy_bounded(row.comment, r.comment, 64);
    row.trace_del = row.complete = row.cassette = 0;
    if (sc_handle > 0) {
        SetCtrlVal(sc_handle, SCHART_DATE, save_date);
        SetCtrlVal(sc_handle, SCHART_TIME, save_time);
    }
    ADCBits = 0;
    // Without a layout the channel text comes from the current globals VantrelChannelStatusBits
    // and saved_channels.
    copy_bounded(row.channels, (layout ? channel_text(layout->mask, layout->saved) : channel_text()).c_str(), 19);
    put_row(s);
    return -1;
}

// True when none of the run's traces is left; a run whose files stay is not marked deleted.
bool delete_traces(const std::string& dir, int run, int wafers)
{
    // The locks in `held` last until the function returns, so no recording can start on these
    // traces while their files are deleted.
    TraceLocks held;
    if (!hold_run_traces(dir, run, held)) return false;  // being recorded: it stays whole
    bool all_gone = true;
    for (int w = 1; w <= wafers; ++w)
        if (!vsys::delete_file_if_present(trace_file(dir, run, w))) all_gone = false;
    return all_gone;
}

int delete_old_traces(int s, RunRow& row, const run_info_request& r)
{
    // Returns -1 when no run is older than save_date; otherwise one past the last run walked (runs
    // 5, 6, 7 give 8), or 0 when cancelled.
    int fetch = DBFetchNext(s);
    if (fetch != 0) return -1;
    WaitPanel wait("Deleting old files ...");
    // On a connection other than the working one, trace files are looked for under the archive
    // directory.
    std::string dir = r.hdbc != hdbc ? archive_key() : vt_dir;
    int result = -1, counter = 0;
    bool cancel = false;
    while (fetch == 0 && !cancel) {
        result = row.run + 1;
        // Every row is put back, even when its TRACE_DEL did not change.
        if (row.trace_del == 0 && delete_traces(dir, row.run, wafers_of(row.num_waf))) row.trace_del = 1;
        put_row(s);
        fetch = DBFetchNext(s);
        // The counter wraps at 100, so the progress bar cycles as a sign of activity, not a
        // fraction of the work.
        if (++counter > 100) counter = 0;
        cancel = wait.cancelled();
        wait.progress(counter / 100.0);
    }
    return cancel ? 0 : result;
}

int free_space(int s, RunRow& row, const run_info_request& r)
{
    std::uint64_t bytes = 0;
    int fetch = DBFetchNext(s);
    WaitPanel wait("Deleting Files ...");
    // Here r.run carries the megabytes to free: 50 gives a limit of 50,000,000 bytes. Runs go
    // oldest first (ORDER BY RUN_NUM ASC) until the freed bytes reach the limit.
    const std::uint32_t limit = static_cast<std::uint32_t>(r.run) * 1000000u;
    int counter = 0;
    bool cancel = false;
    while (fetch == 0 && limit > bytes && !cancel) {
        TraceLocks held;
        const bool recording = !hold_run_traces(vt_dir, row.run, held);  // a run being recorded stays whole
        bool all_gone = !recording;
        for (int w = 1; !recording && w <= wafers_of(row.num_waf); ++w) {
            std::string path = trace_file(vt_dir, row.run, w);
            // Only files whose size could be read are deleted and counted toward the limit.
            if (auto size = vsys::file_size(path)) {
                if (vsys::delete_file(path))
                    bytes += *size;
                else
                    all_gone = false;
            }
        }
        if (all_gone) row.trace_del = 1;
        put_row(s);
        fetch = DBFetchNext(s);
        if (++counter > 100) counter = 0;
        cancel = wait.cancelled();
        wait.progress(counter / 100.0);
    }
    // -1 rows ran out, -2 rows ran out with a cancel, 1 cancelled before that, 0 the limit was
    // reached first.
    if (fetch != 0) return cancel ? -2 : -1;
    return cancel ? 1 : 0;
}

int delete_below(int s, RunRow& row)
{
    WaitPanel wait("Deleting Files ...");
    int counter = 0;
    bool cancel = false;
    // The SELECT already keeps only TRACE_DEL = 0 rows, so each run fetched has its traces tried.
    while (!cancel && DBFetchNext(s) == 0) {
        if (delete_traces(vt_dir, row.run, wafers_of(row.num_waf))) row.trace_del = 1;
        put_row(s);
        if (++counter > 100) counter = 0;
        cancel = wait.cancelled();
        wait.progress(counter / 100.0);
    }
    // Returns -2 when cancelled and 0 otherwise, whether or not every file went.
    return cancel ? -2 : 0;
}

// INFO_POR_HEADER from a record: the row of a process's process of record.
int por_header(int s, RunRow& row, int process, const RunRecord& h)
{
    // Reuses the process's existing header row and creates one only when none was fetched; a
    // failed create is shown and the fill still goes on.
    if (DBFetchNext(s) != 0 && DBCreateRecord(s) != 0) ShowError();
    // The header is stored under the negated process number (process 3 at RUN_NUM -3), where
    // INFO_POR_HEADER's SELECT finds it and every RUN_NUM > 0 query skips it.
    row.run = -process;
    row.rate = h.rate_index;
    copy_bounded(row.system_id, h.system_id.c_str(), 16);
    copy_bounded(row.trace_id, h.trace_id.c_str(), 32);
    copy_bounded(row.recipe, h.recipe.c_str(), 32);
    row.num_waf = h.wafers;
    copy_bounded(row.sav_time, h.time.c_str(), 8);
    copy_bounded(row.sav_date, h.date.c_str(), 10);
    copy_bounded(row.comment, kPorComment, 64);
    row.trace_del = 1;
    row.complete = 1;
    row.cassette = h.cassette;
    // The saved count is the number of set mask bits: mask 0b1011 gives 3.
    const std::uint8_t saved = static_cast<std::uint8_t>(std::popcount(h.channels.mask));
    copy_bounded(row.channels, channel_text(h.channels.mask, saved).c_str(), 19);
    put_row(s);
    return -1;
}

// INFO_POR_HEADER from the current run: its texts from the request (recipe and trace id crossed, as the callers pass them).
RunRecord por_header_of_current_run(const run_info_request& r)
{
    RunRecord h;
    h.rate_index = sample_rate_index;
    h.system_id = r.system_id ? r.system_id : "";
    h.trace_id = r.recipe ? r.recipe : "";
    h.recipe = r.trace_id ? r.trace_id : "";
    h.wafers = num_of_wafers;
    h.time = save_time;
    h.date = save_date;
    h.cassette = r.cassette ? *r.cassette : 0;
    h.channels.mask = VantrelChannelStatusBits;
    return h;
}

// The number of the named process, kNoProcess, or kProcessUnread (told) when CONFIG could not be read.
int process_lookup(int connection, const char* name)
{
    char value[33];
    // The name is cut to 32 characters into a 33-byte buffer before the lookup.
    copy_bounded(value, name, 32);
    return process_number_by_name(connection, value, true);
}

int archive(int s, RunRow& row, const run_info_request& r)
{
    const std::string target_dir = archive_key();
    // Returns 0 with nothing done when either directory is unset or "NA", or when the archive is
    // the working directory itself.
    if (target_dir == vt_dir || vt_dir.empty() || vt_dir == "NA" || target_dir == "NA") return 0;
    int next = 1;
    // Told: numbers taken past a run table that could not be read would be those of runs already archived.
    if (!determine_run(r.run, &next, true)) return 1;
    WaitPanel wait("Archiving Files ...");
    bool cancel = false;
    int fetch = DBFetchNext(s);
    int insert_status = 0;
    std::string last_process;
    char entry_number[33], entry[33];
    // The archive entry CONFIG could not give (told) is no entry 0: nothing is archived.
    if (!read_config(CFG_SETTING, CFG_ARCHIVE_ENTRY, entry_number) ||
        !read_config(CFG_ARCHIVE_DIR, std::atoi(entry_number), entry))
        return 1;
    // An archive entry of "NA" archives nothing and reports success.
    if (std::strcmp(entry, "NA") == 0) return 0;
    const std::string dir = vsys::path_join(target_dir, entry);
    const CoreSeams& h = core_seams();
    // Nothing is copied unless every step of the copy can run.
    if (!seams_ready(h.network_stuff, h.multi_copy, h.insert_recipe_into_file_map)) return 1;
    while (fetch == 0 && !cancel && insert_status == 0) {
        row.trim();
        // Processes are looked up on the working connection; a run with no matching process is not
        // copied.
        const int number = process_lookup(hdbc, row.recipe);
        // Told: nothing more is archived under processes that cannot be looked up.
        if (number == kProcessUnread) return 1;
        if (number != kNoProcess) {
            recipe_num = number;
            // The archived run goes to the copy as an argument; its result tables are those of the setup loaded now.
            RunCopyContext archived = current_run_copy_context();
            archived.run = row.run;
            archived.wafers = row.num_waf;
            // A run whose results did not all arrive (told; the archive as it was) gets no run row there, and the
            // archive stops: no run is ever taken for archived that is not there whole.
            const int copied = h.network_stuff(archived, r.run, next, 1, wait.handle());
            if (copied != 0) return 1;
            std::string insert = vsys::strprintf(
                "INSERT INTO VT_INFO VALUES (%i, %i, %i, '%s', '%s', '%s', '%s', '%s', '%s', '%s', %i, %i, %i)", next,
                row.num_waf, row.rate, sql_quote(row.system_id).c_str(), sql_quote(row.recipe).c_str(),
                sql_quote(row.trace_id).c_str(), sql_quote(row.channels).c_str(), sql_quote(row.sav_date).c_str(),
                sql_quote(row.sav_time).c_str(), sql_quote(row.comment).c_str(), row.trace_del, row.complete,
                row.cassette);
            insert_status = DBImmediateSQL(r.run, insert.c_str());
            if (insert_status != 0) {
                ShowError();
                // Results without their run row would be orphans there, counted again by the next archive.
                std::string left;
                // The run row is not there, so flags 0 takes out only the copied result rows, for
                // every wafer (-1).
                if (delete_db_records(r.run, next, '=', 0, -1, &left) != 0)
                    MessagePopup("Archive Error",
                                 vsys::strprintf("The results of run %d copied to %s as run %d could not all be taken "
                                                 "out again: %s.  Delete run %d there before the next archive.",
                                                 row.run, dir.c_str(), next, left.empty() ? "cancelled" : left.c_str(),
                                                 next)
                                     .c_str());
                return 1;
            }
            // multi_copy may change count, so the wafer total for the cleanup below is kept in
            // `wafers` first.
            short count = static_cast<short>(std::min(row.num_waf, 999));
            std::string from = wafer_trace_base(vt_dir, row.run);
            std::string to = wafer_trace_base(dir, next);
            const short wafers = count;
            h.multi_copy(from.c_str(), to.c_str(), &count);
            // A positive count after the copy, for a run whose traces were not deleted, means its
            // traces did not all arrive.
            if (count > 0 && row.trace_del == 0) {
                // Not archived whole: what of it arrived goes again, and the archive stops there, told.
                std::string left;
                // The run row was inserted here, so flags 4 also takes out the endpoint and run
                // rows; the first failure becomes the reason told.
                if (delete_db_records(r.run, next, '=', 4, -1, &left) != 0 && left.empty()) left = "cancelled";
                for (int w = 1; w <= wafers; ++w)
                    if (const vsys::Result gone = vsys::delete_file_if_present(wafer_trace_path(dir, next, w));
                        !gone && left.empty())
                        left = gone.error;
                const std::string told =
                             left.empty()
                                 ? vsys::strprintf("The traces of run %d could not all be copied to %s: the run was not "
                                                   "archived, and the archive stopped there.",
                                                   row.run, dir.c_str())
                                 : vsys::strprintf("The traces of run %d could not all be copied to %s, and what of it "
                                                   "arrived there as run %d could not all be taken out again: %s.  "
                                                   "Delete run %d there; the archive stopped there.",
                                                   row.run, dir.c_str(), next, left.c_str(), next);
                MessagePopup("Archive Error", told.c_str());
                return 1;
            }
            // The recipe goes into the archive's file map once per change of recipe name, never
            // for "No Recipe Match", and only when the archive does not know the process yet.
            if (last_process != row.recipe && !std::strstr(row.recipe, "No Recipe Match")) {
                last_process = row.recipe;
                const int there = process_lookup(r.run, row.recipe);
                if (there == kProcessUnread) return 1;
                if (there == kNoProcess && switch_to_process(number)) {
                    int stored = 0;
                    h.insert_recipe_into_file_map(hdbc, r.run, dir.c_str(), vt_dir.c_str(), row.recipe, recipe_num,
                                                  &stored, 0);
                }
            }
        }
        fetch = DBFetchNext(s);
        cancel = wait.cancelled();
        // Archive run numbers are handed out in the order of the working run numbers.
        ++next;
    }
    return cancel ? 1 : 0;
}

int threshold(int s, RunRow& row)
{
    // Returns the lowest run plus a tenth of the span, and at least one above the lowest: runs 100
    // to 1100 give 200; runs 5 to 12 give 5 + 0, which becomes 6.
    std::int64_t low = 1000000000, high = 0;
    bool any = false;
    while (DBFetchNext(s) == 0) {
        any = true;
        low = std::min<std::int64_t>(low, row.run);
        high = std::max<std::int64_t>(high, row.run);
    }
    if (!any) return -1;  // no runs: no threshold
    std::int64_t t = low + (high - low) / 10;
    return static_cast<int>(t == low ? low + 1 : t);
}

std::string statement(const run_info_request& r)
{
    switch (r.select) {
    case INFO_NEW_RUN: return "SELECT * FROM VT_INFO";
    case INFO_DELETE_OLD_TRACES:
        // SAV_DATE is compared as text against the global save_date, oldest runs first.
        return vsys::strprintf("SELECT * FROM VT_INFO WHERE SAV_DATE < '%s' AND RUN_NUM > 0 ORDER BY RUN_NUM ASC",
                               sql_quote(save_date).c_str());
    case INFO_READ_RUN: return vsys::strprintf("SELECT * FROM VT_INFO WHERE RUN_NUM = %i", r.run);
    case INFO_READ_TRACE_ID:
        return vsys::strprintf("SELECT * FROM VT_INFO WHERE TRACE_ID = '%s'", sql_quote(r.trace_id).c_str());
    case INFO_FREE_SPACE: return "SELECT * FROM VT_INFO WHERE RUN_NUM > 0 AND TRACE_DEL = 0 ORDER BY RUN_NUM ASC";
    case INFO_DELETE_BELOW:
        return vsys::strprintf("SELECT * FROM VT_INFO WHERE RUN_NUM > 0 AND RUN_NUM < %i AND TRACE_DEL = 0", r.run);
    case INFO_POR_HEADER: return vsys::strprintf("SELECT * FROM VT_INFO WHERE RUN_NUM = %i", -r.run);
    case INFO_ARCHIVE:
        // Starts at the global run_num rather than r.run, because r.run holds the archive
        // connection for this select.
        return vsys::strprintf("SELECT * FROM VT_INFO WHERE RUN_NUM > 0 AND RUN_NUM >= %i ORDER BY RUN_NUM ASC", run_num);
    case INFO_THRESHOLD: return "SELECT * FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM ASC";
    // An unknown select gives no statement, which info_table_once reports as an undefined select
    // and answers with -1.
    default: return "";
    }
}

// record: INFO_READ_RUN or INFO_READ_TRACE_ID reads into it; header: INFO_POR_HEADER writes it; layout: INFO_NEW_RUN
// names it.
int info_table_once(const run_info_request& r, bool may_retry, RunRecord* record = nullptr,
                    const RunRecord* header = nullptr, const RecordedChannels* layout = nullptr)
{
    const std::string sql = statement(r);
    if (sql.empty()) {
        MessagePopup("Info Table Error", "Undefined Select Operation");
        return -1;
    }
    const bool lookup = r.select == INFO_READ_RUN || r.select == INFO_READ_TRACE_ID;
    // A note of a table held before this statement is not this statement's: kept aside, put back unless it is held.
    vsql::LockWaitCap* cap = vsql::LockWaitCap::current();
    std::string held_before;
    if (cap) {
        held_before = cap->held_table();
        cap->forget_held();
    }
    DbStatement st(r.hdbc, sql);
    const bool held = cap && !cap->held_table().empty();
    // An earlier note is put back only when this statement added none of its own.
    if (cap && !held && !held_before.empty()) cap->note_held(held_before);
    if (!st.ok()) {
        st.close();
        // Held by another program past the cap: nothing is missing, and a retry that finds it let go would write
        // what the caller, told it was held, writes again later.
        if (held) return lookup ? 1 : 0;
        // Create what is missing; the placeholder row belongs only in a table made just now.
        const bool existed = run_table_exists(r.hdbc);
        int copy = r.hdbc;
        check_tables(&copy);
        if (copy > 0 && !existed && DBImmediateSQL(copy, kPlaceholder) != 0) ShowError();
        // Only one retry: the recursive call passes may_retry false. A copy of 0 or below means no
        // usable connection, and a lookup then answers 1.
        int again = may_retry && copy > 0 ? info_table_once(r, false, record, header, layout) : 1;
        if (lookup) return again;
        // Non-lookup selects answer 0 after creating tables, whatever the retry returned.
        return 0;
    }
    RunRow row;
    row.bind(st.handle());
    int result = -1;
    switch (r.select) {
    case INFO_NEW_RUN: result = new_run(st.handle(), row, r, layout); break;
    case INFO_DELETE_OLD_TRACES: result = delete_old_traces(st.handle(), row, r); break;
    case INFO_READ_RUN:
    case INFO_READ_TRACE_ID: result = read_run(st.handle(), row, r, record); break;
    case INFO_FREE_SPACE: result = free_space(st.handle(), row, r); break;
    case INFO_DELETE_BELOW: result = delete_below(st.handle(), row); break;
    case INFO_POR_HEADER:
        if (header) {
            result = por_header(st.handle(), row, r.run, *header);
        } else {
            // Without a header, the current run's saved count is reset to its number of enabled
            // channels and the run is marked complete before its header is written.
            saved_channels = static_cast<std::uint8_t>(std::popcount(VantrelChannelStatusBits));
            if (r.complete) *r.complete = 1;
            result = por_header(st.handle(), row, r.run, por_header_of_current_run(r));
        }
        break;
    case INFO_ARCHIVE: result = archive(st.handle(), row, r); break;
    case INFO_THRESHOLD: result = threshold(st.handle(), row); break;
    default: break;
    }
    if (st.close() != 0) ShowError();
    // Every call leaves num_of_wafers at 999 or below, whichever select ran.
    if (num_of_wafers > 999) num_of_wafers = 999;
    return result;
}

}  // namespace

void read_channel_text(const char* text)
{
    const ChannelText c = parse_channel_text(text);
    ADCBits = c.adc_bits;
    VantrelChannelStatusBits = c.mask;
    saved_channels = c.saved;
    // The channel setup is replaced only when the text carried one; the other three globals are
    // always overwritten.
    if (c.channels) channels = *c.channels;
}

// No record is passed, so read selects update the current-run globals.
int info_table(run_info_request request) { return info_table_once(request, true); }

std::string recorded_channel_text(const RecordedChannels& layout)
{
    return channel_text(layout.mask, static_cast<std::uint8_t>(layout.saved));
}

int insert_new_run(run_info_request request, const RecordedChannels& layout)
{
    request.select = INFO_NEW_RUN;
    return info_table_once(request, true, nullptr, nullptr, &layout);
}

RunRecord info_table_record(int connection, int run)
{
    RunRecord record;
    // The status is not passed on: a run that is not found leaves the record default-constructed.
    info_table_once({connection, INFO_READ_RUN, run, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, true, &record);
    return record;
}

int write_por_header(int connection, int process, const RunRecord& header)
{
    return info_table_once({connection, INFO_POR_HEADER, process, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, true,
                           nullptr, &header);
}

bool determine_run(int connection, int* run, bool tell)
{
    bool read = true;
    // Once a read has failed while telling, later tables are not queried, so only one error is
    // shown.
    auto max_of = [&](const char* sql) -> std::int64_t {
        if (!read && tell) return 0;
        DbStatement st(connection, sql);
        if (!st.ok()) {
            // A table that is not there holds no run; one that is there but busy or unreadable is no empty one.
            if (DBError() != DB_NO_SUCH_TABLE) {
                read = false;
                if (tell) ShowError();
            }
            return 0;
        }
        int value = 0;
        long status = 0;
        if (DBBindColInt(st.handle(), 1, &value, &status) != 0 || DBFetchNext(st.handle()) != 0) {
            ShowError();
            read = false;
        }
        // A status of -2 from the bind is taken as no value (MAX over no rows) and counts as 0.
        if (status == -2) value = 0;
        if (st.close() != 0) ShowError();
        return value;
    };
    std::int64_t endpoint = max_of("SELECT MAX(RUN) FROM ENDP_PAR");
    std::int64_t runs = max_of("SELECT MAX(RUN_NUM) FROM VT_INFO");
    // The larger of both maxima is used, so a run number held only by endpoint rows is not handed
    // out again.
    std::int64_t next = std::max(endpoint, runs) + 1;
    // Numbers outside 1..99999999 wrap to 1: a maximum of 99999999 gives 1.
    if (next < 1 || next > 99999999) next = 1;
    *run = static_cast<int>(next);
    return read;
}

int delete_db_records(int connection, int run, char op, short flags, short wafer, std::string* failure)
{
    WaitPanel wait("Deleting Database Records ...");
    RunRowsDeletion deletion(connection, flags, wafer, op);
    // Prepares the single run named; with op '<' the deletion covers every run below it.
    switch (deletion.prepare({run}, [&] { return wait.cancelled(); })) {
    case RunRowsDeletion::Ready::cancelled: return 1;
    case RunRowsDeletion::Ready::refused:
        if (failure) *failure = deletion.refusal();
        return 2;
    case RunRowsDeletion::Ready::ready: break;
    }
    wait.progress(0.5);
    const RunRowsDeleted deleted = deletion.delete_run(run);
    wait.progress(1.0);
    // 0 every row deleted, 1 cancelled before anything changed, 2 refused or left partly
    // undeleted, with the reason in `failure`.
    if (deleted.whole()) return 0;
    if (failure) *failure = deleted.left_why;
    return 2;
}

int get_db_size(const char* directory, int* megabytes)
{
    WaitPanel wait("Checking Database Space ...");
    std::uint64_t total = 0;
    auto add = [&](const std::string& name) {
        // Missing files add nothing, so the total counts only the table files present.
        if (auto size = vsys::file_size(vsys::path_join(directory, name))) total += *size;
    };
    add("VT_INFO.DBF");
    for (int c = 1; c <= 32; ++c) {
        for (int s = 1; s <= 16; ++s) add(vsys::strprintf("STEP%.2d%.2d.DBF", c, s));
        add(vsys::strprintf("AREA_%.2d.DBF", c));
        add(vsys::strprintf("OTHER_%.2d.DBF", c));
        // A cancel is noticed only after each outer step; it sets -1 megabytes and returns 1.
        if (wait.cancelled()) {
            *megabytes = -1;
            return 1;
        }
    }
    for (int t = 1; t <= 16; ++t) {
        add(vsys::strprintf("TIMER_%.2d.DBF", t));
        if (wait.cancelled()) {
            *megabytes = -1;
            return 1;
        }
    }
    for (int n = 1; n <= 5; ++n) {
        add(vsys::strprintf("ONTIME_%.1d.DBF", n));
        if (wait.cancelled()) {
            *megabytes = -1;
            return 1;
        }
    }
    add("ENDP_PAR.DBF");
    add("ENDP_DAT.DBF");
    *megabytes = static_cast<int>(total / 1000000);
    return 0;
}

int free_disk_bytes(short* drive, int* megabytes)
{
    // There are no drive letters here: the drive is the file system of the working directory.
    (void)drive;
    // With no working directory the root's file system is asked; when free space cannot be read,
    // -1 megabytes is reported and the function still returns 0.
    auto bytes = vsys::free_disk_space(vt_dir.empty() ? "/" : vt_dir);
    *megabytes = bytes ? static_cast<int>(*bytes / 1000000) : -1;
    return 0;
}
