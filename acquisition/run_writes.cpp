// The recording's run-table writes: tried at once, else kept on the disk in order while another program holds the table.
#include "acquisition/run_writes.h"

#include <optional>

#include "acquisition/run_model.h"
#include "core/globals.h"
#include "core/later_notices.h"
#include "core/owed_log.h"
#include "core/owed_rows.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

namespace {
constexpr double kRunRowLogTurnSeconds = 2.0;
}  // namespace

void run_table_write(const std::string& sql, int run, const std::string& key, bool counts_trace)
{
    if (run_table_failed()) return;
    // A row its table refuses (not held, not damaged) ends the recording there: the run it names may have no trace.
    // The count of a trace that is kept is kept too, or the trace would be no run's.
    const bool failed_before = recording_failed();
    // The drain waits for no table, but a run's row waits a moment for the other program's append to the log.
    const OwedLogTurnPatience patience(kRunRowLogTurnSeconds);
    const RowOutcome outcome =
        store_row({"VT_INFO", run, 0, key, sql}, counts_trace ? OnRefusal::keep : OnRefusal::give_up);
    std::string cause;
    if (outcome.stored == RowStored::refused || (outcome.stored == RowStored::owed && !outcome.why.empty()))
        cause = vsys::strprintf("Writing to the run table VT_INFO failed (%s).", outcome.why.c_str());
    else if (outcome.stored == RowStored::lost)
        cause = outcome.why;
    if (cause.empty()) return;
    // After the trace failed (told already), the row that counts its kept wafers is told on its own.
    if (failed_before) tell_after_event("DAQ Error", cause);
    fail_run_table(cause);
}

bool flush_run_table_writes() { return write_owed_rows(); }

bool run_table_writes_waiting() { return rows_owed("VT_INFO"); }

void forget_held_table()
{
    if (vsql::LockWaitCap* cap = vsql::LockWaitCap::current()) cap->forget_held();
}

bool table_was_held()
{
    vsql::LockWaitCap* cap = vsql::LockWaitCap::current();
    if (!cap || cap->held_table().empty()) return false;
    tell_table_held(vsys::path_filename(cap->held_table()));
    return true;
}

bool run_table_free()
{
    if (run_table_writes_waiting()) return false;
    const std::optional<std::string> table = vsys::find_file_nocase(vt_dir, "VT_INFO.DBF");
    return !table || !vsql::table_file_held(*table);
}
