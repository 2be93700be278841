// Runs, wafers and wafer trace files: run rows, trace file headers, precoat split and the real-time hand-over.
#include "acquisition/run_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "acquisition/acquisition_seams.h"
#include "acquisition/realtime_backlog.h"
#include "acquisition/run_writes.h"
#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/later_notices.h"
#include "core/run_table.h"
#include "core/sql_access.h"
#include "core/text_utils.h"
#include "core/trace_file.h"
#include "panels/s_chart.h"
#include "platform/sys/format.h"
#include "platform/sys/timing.h"
#include "platform/ui/userint.h"

char recipe_name[33] = "";
char start_systemID_a[36] = "";
vsys::File data_file;

namespace {
// The last wafer's trace stays open, its lock held, from the wafer's end until the next wafer's trace holds the
// run or acquisition stops: between wafers another program's Delete Runs must still see the run as recorded.
vsys::File between_wafers;
}  // namespace

void release_recorded_run() { between_wafers.reset(); }
int save = 1;
vsys::File pPlayback;
int delay_index = 0;
int precoat_counter = 0;
short test_precoat_trace = 0;
int realtime_run_counter = 0;
short realtime_wafer_counter = 1;
short daqbuf = 0;
short transfer_error = 0;
std::int32_t pedestal_ontime[5] = {0, 0, 0, 0, 0};
int strip_x_position = 0;

namespace {
bool wafer_open = false;
int blocks_written = 0;
std::string own_file;  // the open wafer's file, when this acquisition created it
bool own_row = false;  // the current run's row was inserted by this acquisition

// A wafer's trace file the system refused for want of a descriptor (the process's or the system's, a passing lack):
// its blocks wait here and the file is tried again at each block, then once more at the wafer's end.
struct PendingTrace {
    bool waiting = false;
    std::string path;
    std::string why;  // the system's words for the last refusal
    struct Block {
        std::vector<std::int16_t> raw;
        std::int32_t trailer[5] = {0, 0, 0, 0, 0};
    };
    std::vector<Block> blocks;
    std::size_t bytes = 0;
};
PendingTrace pending;
// Blocks kept beyond this while the file is refused: the lack is no passing one, and the recording stops.
constexpr std::size_t kMostPendingBytes = 32u << 20;

bool lack_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

struct RecordingFailure {
    std::string cause;
    bool failed = false, shown = false, run_table = false;
};
RecordingFailure failure;
// A refused trace file was told in a popup this recording: later ones go to the log.
bool refusal_told = false;
}  // namespace

bool wafer_file_open() { return wafer_open; }
int wafer_blocks() { return blocks_written; }
void count_wafer_block() { ++blocks_written; }

vsys::Result discard_wafer_file()
{
    if (own_file.empty()) return vsys::Result::success();
    vsys::Result gone = vsys::delete_file_if_present(own_file);
    own_file.clear();
    return gone;
}

void fail_recording(const std::string& cause)
{
    if (failure.failed) return;
    failure = {cause, true, false};
}

bool recording_failed() { return failure.failed; }

void fail_run_table(const std::string& cause)
{
    fail_recording(cause);
    failure.run_table = true;
}

bool run_table_failed() { return failure.run_table; }
bool run_row_inserted() { return own_row; }

std::string take_recording_failure()
{
    if (!failure.failed || failure.shown) return "";
    failure.shown = true;
    return failure.cause;
}

void clear_recording_failure()
{
    failure = {};
    refusal_told = false;
}

std::string run_table_problem()
{
    // A missing table is no damage: it is created with the run's row.
    if (!vsys::find_file_nocase(vt_dir, "VT_INFO.DBF")) return "";
    forget_held_table();
    DbStatement st(hdbc, "SELECT MAX(RUN_NUM) FROM VT_INFO");
    // Held by another program while the board is drained: no sign of damage, and not waited for.
    if (!st.ok() && table_was_held()) return "";
    if (!st.ok()) {
        const char* why = DBErrorMessage();
        return vsys::strprintf("The run table VT_INFO cannot be read (%s).", why && *why ? why : "no connection");
    }
    return "";
}

int next_run_number()
{
    int run = 1;
    forget_held_table();
    determine_run(hdbc, &run);
    // A run table another program holds (not waited for while the board is drained) still ranks below the run
    // being recorded, whose row may itself still wait to be written.
    if (table_was_held() && acq().active && acq().run >= run) run = acq().run + 1;
    // A run whose row was lost still has its traces: they are never written over.
    const int traces = highest_trace_run(vt_dir);
    if (traces >= run) run = traces + 1;
    if (run < 1 || run > 99999999) run = 1;
    return run;
}

AcqContext& acq()
{
    static AcqContext context;
    return context;
}

namespace {
AcquisitionSeams& given_seams()
{
    static AcquisitionSeams seams;
    return seams;
}
}  // namespace

void provide_acquisition_seams(AcquisitionSeams seams) { given_seams() = std::move(seams); }
const AcquisitionSeams& acquisition_seams() { return given_seams(); }

short get_trace_number(short channel)
{
    short count = 0;
    for (int i = 1; i <= channel && i <= 32; ++i)
        if (VantrelChannelStatusBits & (1u << (i - 1))) ++count;
    return count;
}

namespace {

int trace_position(const AcqContext& c, int channel)
{
    int k = 0;
    for (int i = 1; i <= channel && i <= 32; ++i)
        if (c.mask & (1u << (i - 1))) ++k;
    return c.saved - k;
}

// A statement of the run being recorded, made in its turn; its failure stops the recording.
void run_sql(const std::string& sql) { run_table_write(sql, acq().run); }

// The wafer count of a run whose last trace is kept: kept on the disk even when the table refuses it.
void count_wafers(int run, int wafers)
{
    run_table_write(vsys::strprintf("UPDATE VT_INFO SET NUM_WAF = %i WHERE RUN_NUM = %i", wafers, run), run, {}, true);
}

// Other subsystems read the current run through these globals.
void publish_run()
{
    run_num = acq().run;
    num_of_wafers = acq().wafer;
}

// What a run row holds, taken when the run begins.
struct NewRunRow {
    int run = 0;
    char system[36] = "", recipe[33] = "", comment[65] = "";
    RecordedChannels layout;
    char date[11] = "", time[9] = "";
};

std::string trace_id_of(const NewRunRow& row)
{
    char system12[13];
    copy_bounded(system12, row.system, 12);
    return vsys::strprintf("%s:%s %s", system12, row.date, row.time);
}

// The row of a new run as one statement, the same whether it is made now or kept and made later: the date, time and
// trace id of the run's beginning, the recording's layout and the recipe it records.
std::string run_row_insert(const NewRunRow& row)
{
    char system16[17];
    copy_bounded(system16, row.system, 16);
    const std::string id = trace_id_of(row);
    return vsys::strprintf("INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RATE, SYSTEM_ID, RECIPE, TRACE_ID, CHANNELS, SAV_DATE, "
                           "SAV_TIME, COMMENT, TRACE_DEL, COMPLETE, CASSETTE) VALUES (%i, 1, %i, '%s', '%s', '%s', '%s', "
                           "'%s', '%s', '%s', 0, 0, 0)",
                           row.run, row.layout.rate_index, sql_quote(system16).c_str(), sql_quote(row.recipe).c_str(),
                           sql_quote(id.c_str()).c_str(), recorded_channel_text(row.layout).c_str(), row.date, row.time,
                           sql_quote(row.comment).c_str());
}

// Inserts the row of a new run, naming the recording's layout; a new run row resets the converter scale, and the
// run being recorded has it. `trace` (33 bytes) gets the run's trace id. A row another program's hold keeps from its
// table is kept on the disk and made in its turn; the row is looked for by its run number before it is made from
// there, so it is never made twice.
void insert_run_row(int run, const char* system, const char* recipe, char* trace, const char* comment)
{
    const AcqContext& c = acq();
    NewRunRow row;
    row.run = run;
    copy_bounded(row.system, system, 35);
    copy_bounded(row.recipe, recipe, 32);
    copy_bounded(row.comment, comment, 64);
    row.layout = RecordedChannels{c.mask, c.saved, c.rate_index};
    get_converted_date(row.date);
    copy_bounded(row.time, TimeStr().c_str(), 8);
    if (recording_failed()) return;
    run_table_write(run_row_insert(row), row.run, vsys::strprintf("RUN_NUM = %i", row.run));
    const std::string id = trace_id_of(row);
    vsys::format_into(trace, 33, "%s", id.c_str());
    copy_bounded(save_date, row.date, 10);
    copy_bounded(save_time, row.time, 8);
    if (sc_handle > 0) {
        SetCtrlVal(sc_handle, SCHART_DATE, save_date);
        SetCtrlVal(sc_handle, SCHART_TIME, save_time);
    }
    ADCBits = 0;
    acq().adc_bits = ADCBits;
}

std::string comment_text()
{
    char comment[300] = "";
    if (sc_handle > 0) GetCtrlVal(sc_handle, SCHART_COMMENT, comment);
    comment[64] = '\0';
    return sql_quote(comment);
}

}  // namespace

void capture_acquisition_setup()
{
    AcqContext& c = acq();
    c.channels = channels > 32 ? 32 : channels;
    c.mask = c.channels >= 32 ? VantrelChannelStatusBits : (VantrelChannelStatusBits & ((1u << c.channels) - 1u));
    c.saved = 0;
    for (int i = 1; i <= c.channels; ++i)
        if (c.mask & (1u << (i - 1))) ++c.saved;
    c.rate_index = sample_rate_index == 0 ? 1 : sample_rate_index;
    c.rate = c.rate_index > 0 ? c.rate_index : 1;
    c.adc_bits = ADCBits == 1 ? 1 : 0;
    c.volts_per_count = BinaryToVoltage[c.adc_bits];
    for (int i = 0; i <= 32; ++i) {
        c.slope[i] = channel_slope[i];
        c.inter[i] = channel_inter[i];
        c.type[i] = channel_type[i];
    }
    c.trigger = trigger;
    c.trig_type = trig_type;
    c.t1 = trace_position(c, trig_ch);
    c.t2 = trace_position(c, trig_2_ch);
    c.trig_log = trig_log;
    c.trig_2_log = trig_2_log;
    c.trig_val = trig_val;
    c.trig_2_val = trig_2_val;
    c.delay = delay;
    c.minimum_trig_width = minimum_trig_width;
    c.precoat_minimum = precoat_minimum;
}

std::string wafer_file_path(int run, int wafer) { return wafer_trace_path(vt_dir, run, wafer); }

std::string playback_list_path()
{
#ifdef VANTREL_REVIEW
    return vsys::path_join(vt_dir, "review.tmp");
#else
    return vsys::path_join(vt_dir, "playback.tmp");
#endif
}

namespace {

void fail_create(std::string path, std::string why)
{
    pending = {};
    fail_recording(vsys::strprintf("Cannot create the wafer trace file %s (%s).", path.c_str(), why.c_str()));
}

// Tries the refused trace file again: once created it gets its header and every block kept, in order. False while it
// is still refused for want of a descriptor (or the recording failed).
bool create_pending_trace()
{
    if (!pending.waiting) return static_cast<bool>(data_file);
    std::string why;
    vsys::File file = create_trace_file(pending.path, why);
    const int error = errno;
    if (!file) {
        if (lack_of_descriptors(error)) {
            pending.why = why;
            return false;
        }
        fail_create(pending.path, why);
        return false;
    }
    PendingTrace kept = std::move(pending);
    pending = {};
    data_file = std::move(file);
    own_file = kept.path;
    bool written = write_trace_header(data_file, save_time, save_date);
    for (const auto& b : kept.blocks)
        if (written) written = write_trace_block(data_file, b.raw.data(), static_cast<int>(b.raw.size()), b.trailer);
    if (!written) {
        fail_recording(vsys::strprintf("Cannot write the wafer trace file %s (%s).", kept.path.c_str(),
                                       std::strerror(errno)));
        data_file.reset();
    }
    return written;
}

// Keeps a block for the refused file; `alone`: it replaces those kept (the run's first file waiting for its trigger
// holds only the latest).
bool keep_pending_block(const std::int16_t* raw, int values, bool alone)
{
    if (alone) {
        pending.blocks.clear();
        pending.bytes = 0;
    }
    const std::size_t size = static_cast<std::size_t>(values > 0 ? values : 0);
    if (pending.bytes + size * sizeof(std::int16_t) > kMostPendingBytes) {
        fail_create(pending.path, pending.why);
        return false;
    }
    PendingTrace::Block block;
    block.raw.assign(raw, raw + size);
    std::copy(std::begin(pedestal_ontime), std::end(pedestal_ontime), std::begin(block.trailer));
    pending.blocks.push_back(std::move(block));
    pending.bytes += size * sizeof(std::int16_t);
    return true;
}

}  // namespace

bool trace_file_pending() { return pending.waiting; }

bool keep_waiting_block(const std::int16_t* raw, int values)
{
    if (!pending.waiting) return false;
    if (!keep_pending_block(raw, values, true)) return true;
    (void)create_pending_trace();
    return true;
}

bool write_trace_block(vsys::File& file, const std::int16_t* raw, int values)
{
    // The wafer's file refused for want of a descriptor: the block waits with those before it.
    if (&file == &data_file && pending.waiting && !create_pending_trace())
        return !recording_failed() && keep_pending_block(raw, values, false);
    return write_trace_block(file, raw, values, pedestal_ontime);
}

int startNewRun()
{
    AcqContext& c = acq();
    own_row = false;
    if (recording_failed()) return 1;
    // Without a readable run table the next number is unknown: nothing is recorded.
    const std::string problem = run_table_problem();
    if (!problem.empty()) {
        fail_run_table(problem);
        return 1;
    }
    c.wafer = 1;
    c.run = next_run_number();
    own_row = true;
    publish_run();
    char system[36], recipe[33], trace[33] = "", comment[65] = "None";
    copy_bounded(system, c.system_id.c_str(), 35);
    copy_bounded(recipe, c.recipe.c_str(), 32);
    insert_run_row(c.run, system, recipe, trace, comment);
    if (sc_handle > 0) {
        SetCtrlVal(sc_handle, SCHART_TRACE_ID, trace);
        SetCtrlVal(sc_handle, SCHART_COMMENT, "Type comments here (up to 64 characters).");
    }
    return 1;
}

int Start()
{
#ifdef VANTREL_REVIEW
    return 1;
#else
    AcqContext& c = acq();
    blocks_written = 0;
    own_file.clear();
    if (save == 1 && !recording_failed()) {
        const std::string path = wafer_file_path(c.run, c.wafer);
        std::string why;
        pending = {};
        data_file = create_trace_file(path, why);
        const int create_error = errno;
        if (data_file) own_file = path;
        between_wafers.reset();
        wafer_open = true;
        std::string now = TimeStr();
        get_converted_date(save_date);
        if (sc_handle > 0) {
            SetCtrlVal(sc_handle, SCHART_TIME, now.c_str());
            SetCtrlVal(sc_handle, SCHART_WAFER, vsys::strprintf("# %i", c.wafer).c_str());
        }
        if (now.size() >= 8) now[2] = now[5] = '.';
        copy_bounded(save_time, now.c_str(), 8);
        if (!data_file && lack_of_descriptors(create_error)) {
            // A passing lack (a flood of clients, say): the recording goes on, its blocks kept for the file.
            pending.waiting = true;
            pending.path = path;
            pending.why = why;
            const std::string text = vsys::strprintf(
                "The wafer trace file %s cannot be created yet (%s). Its data is kept and the file is tried again.",
                path.c_str(), why.c_str());
            if (refusal_told) {
                log_line(text);
            } else {
                refusal_told = true;
                tell_after_event("DAQ Error", text);
            }
        } else if (!data_file) {
            fail_recording(vsys::strprintf("Cannot create the wafer trace file %s (%s).", path.c_str(), why.c_str()));
        } else if (!write_trace_header(data_file, save_time, save_date)) {
            fail_recording(vsys::strprintf("Cannot write the wafer trace file %s (%s).", path.c_str(), std::strerror(errno)));
            data_file.reset();
        }
        if (pPlayback) {
            // A line the list cannot take costs only that trace's place in the list, never the recording.
            (void)pPlayback.write(
                vsys::strprintf("%d\t%d\t%.4lf %d\n", c.run, c.wafer, static_cast<double>(strip_x_position), 0));
            (void)pPlayback.flush();
        }
    }
    daqbuf = 0;
    transfer_error = 0;
    precoat_counter = 0;
    delay_index = c.delay + 1;
    return 0;
#endif
}

int Stop(bool discarded)
{
    if (save == 0 || !wafer_open) return 0;
    AcqContext& c = acq();
    // The wafer's file still refused at its end: the lack is no passing one, and its blocks cannot be kept. Its
    // run's row counts only the wafers before it, whose traces are there. A file the stop discards anyway is
    // not tried.
    const bool lost = pending.waiting && !discarded && !create_pending_trace() && !recording_failed();
    if (lost) fail_create(pending.path, pending.why);
    if (recording_failed() && own_file.empty()) blocks_written = 0;
    pending = {};
    wafer_open = false;
    if (lost) count_wafers(c.run, c.wafer - 1);
    between_wafers = std::move(data_file);
    data_file.reset();
    // After a failure to record, a wafer without a block is no trace: the stop removes its file, and its run's count
    // stays as it was.
    if (recording_failed() && blocks_written == 0) return 0;
    const std::string comment = comment_text();
    // A wafer cut short by a failure keeps what was recorded of it, counted in its run as it was recorded: no new
    // run is begun for it after the failure.
    const bool precoat = precoat_counter > c.precoat_minimum;
    if (!precoat || recording_failed()) {
        count_wafers(c.run, c.wafer);
        run_sql(vsys::strprintf("UPDATE VT_INFO SET COMMENT = '%s' WHERE RUN_NUM = %i", comment.c_str(), c.run));
        test_precoat_trace = 0;
        // A precoat wafer left in the process's run is no process wafer: its test would raise alarms it does not have.
        if (!precoat) note_finished_wafer(c.run, c.wafer, false);
        else
            log_line(vsys::strprintf("The precoat wafer %d of run %d, cut short by the failure to record, is kept in "
                                     "that run and not tested.",
                                     c.wafer, c.run));
        return 0;
    }
    test_precoat_trace = 1;
    // The system name the recording started with: read again here, a table another program holds would keep the
    // board waiting, and the name does not change while acquisition runs.
    char system[36];
    copy_bounded(system, c.system_id.c_str(), 35);
    char system13[14];
    copy_bounded(system13, system, 13);
    std::string name = c.recipe;
    const std::size_t at = name.find("PRECOAT");
    if (at == std::string::npos || name.size() - at > 7) name = name.substr(0, 23) + " PRECOAT";
    run_sql(vsys::strprintf("UPDATE VT_INFO SET COMMENT = '%s' WHERE RUN_NUM = %i", comment.c_str(), c.run));
    if (c.wafer > 1) {
        const int old_run = c.run, new_run = next_run_number();
        // The new run's first file is new: a trace that exists stays as it is.
        const std::string from = wafer_file_path(old_run, c.wafer), to = wafer_file_path(new_run, 1);
        vsys::Result moved = vsys::file_exists(to) ? vsys::Result::failure("\"" + to + "\" exists already")
                                                   : vsys::rename_replace(from, to);
        if (!moved) {
            fail_recording(vsys::strprintf("Cannot move the wafer trace file %s (%s).", from.c_str(),
                                           moved.error.c_str()));
            // The trace stays the last wafer of its run, and is counted there.
            count_wafers(c.run, c.wafer);
            return 0;
        }
        count_wafers(c.run, c.wafer - 1);
        c.run = new_run;
        own_row = true;
        publish_run();
        char recipe[33], trace[33] = "", text[65];
        copy_bounded(recipe, name.c_str(), 32);
        char raw_comment[300] = "";
        if (sc_handle > 0) GetCtrlVal(sc_handle, SCHART_COMMENT, raw_comment);
        copy_bounded(text, raw_comment, 64);
        if (!recording_failed()) insert_run_row(c.run, system, recipe, trace, text);
    }
    run_sql(vsys::strprintf("UPDATE VT_INFO SET NUM_WAF = 1 WHERE RUN_NUM = %i", c.run));
    const std::string trace = vsys::strprintf("%s:%.8d PRECOAT", system13, c.run);
    run_sql(vsys::strprintf("UPDATE VT_INFO SET TRACE_ID = '%s' WHERE RUN_NUM = %i", sql_quote(trace.c_str()).c_str(),
                            c.run));
    run_sql(vsys::strprintf("UPDATE VT_INFO SET RECIPE = '%s' WHERE RUN_NUM = %i", sql_quote(name.c_str()).c_str(),
                            c.run));
    // The precoat wafer is the first of its own run, under its own recipe.
    if (!recording_failed()) note_finished_wafer(c.run, 1, true);
    return 0;
}
