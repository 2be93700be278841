// The trace test of one stored wafer: settles its process, marks the run tested, runs the four analyses, paints the status.
#include "testing/trace_test.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/later_notices.h"
#include "core/owed_rows.h"
#include "core/read_failures.h"
#include "core/run_lookup.h"
#include "core/run_table.h"
#include "core/shared_buffers.h"
#include "core/text_utils.h"
#include "core/trace_file.h"
#include "panels/s_chart.h"
#include "platform/sql/table_copy.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "testing/analysis.h"
#include "testing/realtime_check.h"
#include "testing/testing_seams.h"

namespace {

constexpr int kMaxProcess = 9000;
constexpr int kGraphRedraw = 1147;

// Reads a whole file with one read of its size into `into`, whose capacity
// carries over from wafer to wafer; false when it cannot be opened or a read fails.
bool read_all(const std::string& path, std::string& into)
{
    vsys::File f = vsys::File::open(path, "rb");
    if (!f) return false;
    struct stat st {};
    const std::size_t size = ::fstat(::fileno(f.get()), &st) == 0 && st.st_size > 0
                                 ? static_cast<std::size_t>(st.st_size)
                                 : 0;
    into.resize(size);
    const std::size_t got = size ? f.read(into.data(), 1, size) : 0;
    into.resize(got);
    // Short of the end, a read that gave less failed.
    if (got < size && !std::feof(f.get())) return false;
    // A file still growing (the wafer being written) is read to its end.
    char chunk[4096];
    while (!std::feof(f.get())) {
        const std::size_t n = f.read(chunk, 1, sizeof chunk);
        into.append(chunk, n);
        if (n < sizeof chunk && !std::feof(f.get())) return false;
    }
    return true;
}

// The wafer, interval and process-of-record texts of the wafer test, kept
// between wafers so that each test reads into memory it already has.
struct TraceBuffers {
    std::string wafer, interval, por;
};

std::span<const unsigned char> as_bytes(const std::string& s)
{
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string wafer_path(int run, int wafer) { return wafer_trace_path(vt_dir, run, wafer); }

// The last scan of the wafer before this one, for the timers' starting states.
// A file too short to hold one scan and its trailer gives none.
std::optional<std::vector<std::int16_t>> previous_scan(int run, int wafer, int saved)
{
    std::string path;
    if (wafer - 1 != 0) {
        path = wafer_path(run, wafer - 1);
    } else {
        DbStatement st(hdbc, vsys::strprintf("SELECT NUM_WAF FROM VT_INFO WHERE RUN_NUM = %d", run - 1));
        if (!st.ok()) return std::nullopt;
        int count = 0;
        long status = 0;
        if (DBBindColInt(st.handle(), 1, &count, &status) != 0) ShowError();
        if (DBFetchNext(st.handle()) != 0) return std::nullopt;
        path = wafer_path(run - 1, count);
    }
    vsys::FilePtr f = vsys::open_file(path, "rb");
    if (!f) return std::nullopt;
    const long back = static_cast<long>(saved) * 2 + static_cast<long>(kBlockTrailerBytes);
    if (std::fseek(f.get(), 0, SEEK_END) != 0 || std::ftell(f.get()) < back) return std::nullopt;
    if (std::fseek(f.get(), -back, SEEK_END) != 0) return std::nullopt;
    std::string raw(static_cast<std::size_t>(saved) * 2, '\0');
    if (std::fread(raw.data(), 1, raw.size(), f.get()) != raw.size()) return std::nullopt;
    std::vector<std::int16_t> scan(static_cast<std::size_t>(saved));
    TraceStream s(as_bytes(raw));
    s.read_values(scan.data(), scan.size());
    return scan;
}

#ifndef VANTREL_REVIEW
std::string trace_id_of_run(int run)
{
    // A local record: the run being acquired keeps its channel and converter settings.
    const RunRecord record = look_up_run(hdbc, run);
    return record.found ? record.trace_id : "";
}

bool copy_process_file(const char* pattern, int from, int to)
{
    std::string target = vsys::path_join(vt_dir, vsys::strprintf(pattern, to));
    std::string source = vsys::path_join(vt_dir, vsys::strprintf(pattern, from));
    // The copy replaces the target in one step, in its turn on both tables, which VantrelReview may be writing; a
    // table the source lacks is lacking in the copy too.
    std::string error;
    const bool copied = vsys::file_exists(source) ? vsql::copy_table_file(source, target, error)
                                                  : vsql::remove_table_file(target, error);
    // Never a popup here: this runs inside the recording's tick, which would stand still under it. A table another
    // program holds is what the waiting wafer's status line already names.
    const vsql::LockWaitCap* cap = vsql::LockWaitCap::current();
    if (!copied && (!cap || cap->held_table().empty())) tell_once_after_event("Copy Error", error);
    return copied;
}

// Settles the wafer's process during acquisition; false when the trace file could not be opened again. `later`:
// CONFIG could not be read, nothing was changed, and the wafer is to be tested when it can.
bool settle_process(int run, int wafer, short precoat, short* block, std::string& recipe, std::string& trace_id,
                    const char* system, bool& later)
{
    if (precoat == 1) recipe = precoat_process_name(recipe);
    const int known = process_number_by_name(hdbc, recipe.c_str(), false);
    if (known == kProcessUnread) {
        later = true;
        return true;
    }
    if (known >= 0) {
        recipe_num = known;
        return true;
    }
    char text[33];
    get_put_char(hdbc, CFG_PROCESS_NAME, 0, FIRST_FREE_PROCESS, text);
    if (std::strcmp(text, "NA") == 0) {
        later = true;
        return true;
    }
    const int created = std::atoi(text);
    // No process above the last number: the wafer is tested against the current one.
    if (created < 3 || created > kMaxProcess) return true;
    // A new process is never made without its process of record.
    if (!testing_seams().normalize_por.ready()) return true;
    const StoredProcess stored = stored_process();
    if (!stored.read) {
        later = true;
        return true;
    }
    const int current = stored.number;
    // The process is named only once all its tables are there: a copy that failed leaves it unmade, and the wafer
    // waits to make it again rather than being tested against a process without its limits.
    const bool copied = copy_process_file("%.4dINST.DBF", current, created) &&
                        (precoat == 1 || copy_process_file("%.4dACTC.DBF", current, created)) &&
                        copy_process_file("%.4dLIMI.DBF", current, created) &&
                        copy_process_file("%.4dTAGS.DBF", current, created) &&
                        copy_process_file("%.4dNUMB.DBF", current, created);
    if (!copied) {
        later = true;
        return true;
    }
    vsys::format_into(text, sizeof text, "%s", recipe.c_str());
    get_put_char(hdbc, CFG_PROCESS_NAME, created, CONFIG_WRITE, text);
    if (process_number_by_name(hdbc, recipe.c_str(), false) != created) {
        later = true;
        return true;
    }
    recipe_num = created;
    testing_seams().normalize_por(run, wafer, 1, block);
    bool reopened = vsys::file_exists(wafer_path(run, wafer));
    if (trace_id.empty()) trace_id = vsys::strprintf("%s:%.8d", system, run);
    // The header of the new process's process of record: the run being acquired, this wafer as its count.
    RunRecord header;
    header.rate_index = sample_rate_index;
    header.channels.mask = VantrelChannelStatusBits;
    header.system_id = system;
    // The header stores the recipe as its trace id and the trace id as its recipe.
    header.trace_id = recipe.substr(0, 32);
    header.recipe = trace_id.substr(0, 32);
    header.wafers = wafer;
    header.date = save_date;
    header.time = save_time;
    header.cassette = 0;
    write_por_header(hdbc, created, header);
    return reopened;
}
#endif

void plot_sigma_vector(const std::vector<SigmaResult>& results, int wafer, const std::string& trace_id)
{
    if (sc_handle <= 0) return;
    DeleteGraphPlot(sc_handle, SCHART_PLAYBACK, -1, VAL_IMMEDIATE_DRAW);
    GraphInfo.clear();
    GraphInfoEntries = 0;
    SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, kGraphRedraw, 0);
    const double n = static_cast<double>(results.size());
    int k = 0;
    for (const auto& r : results) {
        const double angle = 6.28318530718 * k / n;
        // A chart without an upper limit has no scale: its spoke is drawn at the circle.
        const double radius = r.ucl != 0 ? r.sigma / r.ucl : 1.0;
        const double x = std::cos(angle) * radius - 10;
        const double y = std::sin(angle) * radius;
        const int colour = static_cast<int>(get_put_number(DISPLAY_TRACE_COLOUR, static_cast<short>(r.channel), NUMBER_T_READ, 0));
        PlotLine(sc_handle, SCHART_PLAYBACK, -10, 0, x, y, colour);
        PlotOval(sc_handle, SCHART_PLAYBACK, x + 0.025, y + 0.025, x - 0.025, y - 0.025, colour, colour);
        ++k;
    }
    PlotOval(sc_handle, SCHART_PLAYBACK, -9, 1, -11, -1, 0xFF0000, VAL_TRANSPARENT);
    SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, kGraphRedraw, 1);
    SetCtrlVal(sc_handle, SCHART_PLAY_WAFER, vsys::strprintf("# %i", wafer));
    SetCtrlVal(sc_handle, SCHART_PLAY_RUN, trace_id);
}

}  // namespace

std::string precoat_process_name(const std::string& recipe)
{
    const std::size_t at = recipe.find("PRECOAT");
    if (at != std::string::npos && recipe.size() - at <= 7) return recipe;
    return recipe.substr(0, 23) + " PRECOAT";
}

TraceHeader read_trace_header(const std::string& bytes) { return parse_trace_header(bytes); }

namespace {

// False when the process's limit table is there but busy or unreadable (a missing one is seeded when first read).
bool limits_readable(int process)
{
    DbStatement st(hdbc, vsys::strprintf("SELECT TYPE FROM %.4dLIMI WHERE TYPE = -1", process));
    return st.ok() || DBError() == DB_NO_SUCH_TABLE;
}

// As test_trace: 1 tested, 0 not now (a table the test reads was busy or unreadable), -1 the trace unreadable.
short test_stored_trace(short* blockBuffer, int run, short wafer, int panel, int mode, const char* traceId,
                       const char* recipeName, short precoat, short plot)
{
    // Limits and activated charts decide what is stored: without them nothing is.
    const TestingSeams& seams = testing_seams();
    if (!seams_ready(seams.chart_preferences, seams.step_specs)) return 1;
    std::string trace_id = traceId ? traceId : "";
    std::string recipe = recipeName ? recipeName : "";
    // What the test reads first is read before anything is stored for the wafer; a table that fails leaves the
    // process and setup as they were. During acquisition its caller tries again later (and says what it waits
    // for); a re-test the user asked for shows the failure.
    std::optional<SqlErrorCapture> quiet;
    if (mode == 2) quiet.emplace();
    const unsigned long failed_before = failed_reads();
    char system[33];
    if (!read_config(CFG_SETTING, CFG_SYSTEM_NAME, system)) return 0;
    // A nested test (never expected: the loop does not nest one) gets buffers of its own.
    static TraceBuffers kept;
    static bool kept_in_use = false;
    TraceBuffers own;
    TraceBuffers& buffers = kept_in_use ? own : kept;
    struct Use {
        bool& flag;
        bool was;
        ~Use() { flag = was; }
    } use{kept_in_use, kept_in_use};
    kept_in_use = true;
    if (!read_all(wafer_path(run, wafer), buffers.wafer)) return -1;
    const std::string& bytes = buffers.wafer;
    TraceHeader header = read_trace_header(bytes);
    const int entry_process = recipe_num;
    bool readable = true;
    bool limits_checked = false;
#ifndef VANTREL_REVIEW
    if (panel == sc_handle && mode == 2) {
        limits_checked = true;
        bool later = false;
        readable = settle_process(run, wafer, precoat, blockBuffer, recipe, trace_id, system, later);
        if (later || !limits_readable(recipe_num) ||
            (recipe_num != entry_process && !load_groups({LOAD_STEP_GROUP, LOAD_TIMER_GROUP}, recipe_num))) {
            recipe_num = entry_process;
            return 0;
        }
    }
    if (trace_id.empty()) trace_id = trace_id_of_run(run);
#else
    (void)blockBuffer;
    (void)panel;
    (void)mode;
    (void)precoat;
    (void)entry_process;
#endif
    if (!limits_checked && !limits_readable(recipe_num)) return 0;
    quiet.reset();
    // The wafer counts as tested only when its rows are stored: in their tables, or kept on the disk for them.
    const unsigned long lost_before = rows_neither_written_nor_kept();
    if (!row_stored(store_row({"VT_INFO", run, 0, "",
                               vsys::strprintf("UPDATE VT_INFO SET COMPLETE = 1 WHERE RUN_NUM = %d", run)}),
                    "VT_INFO"))
        return 0;
    begin_wafer_rows(run, wafer);
    struct WaferRowsEnd {
        bool whole = false;
        ~WaferRowsEnd() { end_wafer_rows(whole); }
    } rows_end;
    if (readable) {
        const TraceSetup setup = setup_from_globals();
        const WaferTrace trace{as_bytes(bytes), header.end, run, wafer};
        // A real-time test while nothing records (what a Stop or an earlier run left) plots nothing and raises no
        // window over what the user looks at.
        DbTestServices services(trace_id, run, wafer, !(mode == 2 && plot == 0));
        test_step_metrics(trace, setup, services);
        if (read_all(interval_path(vt_dir, recipe_num), buffers.interval)) {
            std::optional<PorInterval> interval = read_por_interval(buffers.interval);
            if (interval && read_all(por_trace_path(vt_dir, recipe_num), buffers.por)) {
                auto results = test_sigma_vector(trace, setup, services, *interval, as_bytes(buffers.por));
                if (plot == 1 && !results.empty()) plot_sigma_vector(results, wafer, trace_id);
            }
        }
        std::optional<std::vector<std::int16_t>> previous;
        if (header.dotted && any_timer_tested(setup)) previous = previous_scan(run, wafer, setup.saved_channels);
        test_timers(trace, setup, services, header.dotted, previous ? &*previous : nullptr);
        test_channel_statistics(trace, setup, services);
    }
    // A limit or setup read that failed part way made some results up: the wafer is tested again.
    if (failed_reads() != failed_before || rows_neither_written_nor_kept() != lost_before) return 0;
    rows_end.whole = true;
    if (sc_handle > 0) {
        SetCtrlAttribute(sc_handle, SCHART_STRIP, ATTR_PLOT_BGCOLOR, status_color);
        SetCtrlAttribute(sc_handle, SCHART_PLAYBACK, ATTR_PLOT_BGCOLOR, status_color);
        if (status_color == STATUS_YELLOW) SetMenuBarAttribute(handle_menu, MENUBAR_ALARMS_CLEAR_ALARMS, ATTR_DIMMED, 0);
    }
    return 1;
}

}  // namespace

short test_trace(short* blockBuffer, int run, short wafer, int panel, int mode, const char* traceId,
                 const char* recipeName, short precoat, short plot)
{
    // The trace and the record are held in memory for the test; running out of it
    // ends the program the way every other allocation failure does.
    try {
        return test_stored_trace(blockBuffer, run, wafer, panel, mode, traceId, recipeName, precoat, plot);
    } catch (const std::bad_alloc&) {
        EXIT_NOW("NULL pointer returned");
    }
    return 1;
}
