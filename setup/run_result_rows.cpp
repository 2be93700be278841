// Reads a run's result and alarm rows whole, writes them under another number, and puts the target back on a failure.
#include "setup/run_result_rows.h"

#include <cstddef>
#include <string>

#include "core/channel_kinds.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/run_copy_context.h"
#include "core/schema.h"
#include "core/sql_access.h"
#include "platform/sys/format.h"

namespace {

// These wrappers give every table creator the same three-int signature, so that
// RunTableRows::create can hold any of them. The timer, other and area wrappers ignore the last
// argument.
int create_step(int* c, int ch, int s) { return create_step_table(c, ch, s); }
int create_stpm(int* c, int ch, int s) { return create_stpm_table(c, ch, s); }
int create_timer(int* c, int t, int) { return create_timer_table(c, t); }
int create_other(int* c, int ch, int) { return create_other_table(c, ch); }
int create_area(int* c, int ch, int) { return create_area_table(c, ch); }

// Rows go a bounded number to a statement: each statement is whole or nothing under the table's journal.
constexpr std::size_t kRowsPerStatement = 100;

// Reads one table's rows of `run`; false (told) when the table is there but could not be read.
bool read_table(int connection, int run, RunTableRows& t)
{
    // Clearing matters because write_run_rows reads into `before`, which is a copy of the source
    // tables. Without the clear, the source rows would stay mixed in with the target's rows.
    t.rows.clear();
    std::string columns;
    for (const char* c : t.columns) columns += std::string(", ") + c;
    // Column 1 is always WAFER, followed by the table's own columns. For example, OTHER_03 of run
    // 7 reads "SELECT WAFER, DATA_MEAN, DATA_STDEV, DATA_MAX, DATA_MIN FROM OTHER_03 WHERE RUN =
    // 7".
    DbStatement s(connection,
                  vsys::strprintf("SELECT WAFER%s FROM %s WHERE RUN = %d", columns.c_str(), t.name.c_str(), run));
    if (!s.ok()) {
        t.present = false;
        // A missing table counts as read with no rows. present = false then tells write_run_rows
        // to create the table before inserting, and tells put_back_run_rows to leave it alone when
        // nothing was copied into it.
        if (DBError() == DB_NO_SUCH_TABLE) return true;
        ShowError();
        return false;
    }
    t.present = true;
    RunTableRows::Row row;
    // Whole-number columns are fetched into shorts and widened into row.values after each fetch.
    // Status slot 0 belongs to WAFER, and slots 1 to 6 belong to at most six value columns, which
    // is as many as OOC_ALRM has.
    short whole[6] = {};
    long status[7] = {};
    bool bound = DBBindColInt(s.handle(), 1, &row.wafer, &status[0]) >= 0;
    for (std::size_t i = 0; i < t.columns.size() && i < 6; ++i) {
        const int column = static_cast<int>(i) + 2;
        bound = bound && (t.whole_numbers ? DBBindColShort(s.handle(), column, &whole[i], &status[i + 1])
                                          : DBBindColDouble(s.handle(), column, &row.values[i], &status[i + 1])) >= 0;
    }
    if (!bound) {
        ShowError();
        return false;
    }
    int fetched = 0;
    // The single bound row is overwritten by each fetch, and push_back stores a copy of the
    // current values.
    while ((fetched = DBFetchNext(s.handle())) == 0) {
        if (t.whole_numbers)
            for (std::size_t i = 0; i < t.columns.size(); ++i) row.values[i] = whole[i];
        t.rows.push_back(row);
    }
    // A failure at close also counts as a failed read, so rows that were already gathered are not
    // trusted.
    if (fetched < 0 || s.close() < 0) {
        ShowError();
        return false;
    }
    return true;
}

std::string values_of(const RunTableRows& t, const RunTableRows::Row& r, int run)
{
    // For example, run 12, wafer 3 and AREA 1.5 give "(12, 3, 1.500000000)".
    std::string v = vsys::strprintf("(%d, %d", run, r.wafer);
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        // Nine decimals: every digit the result columns hold.
        v += t.whole_numbers ? vsys::strprintf(", %d", static_cast<int>(r.values[i])) : vsys::strprintf(", %.9f", r.values[i]);
    return v + ")";
}

// Appends `rows` of `t` under `run`; false (told) at the first statement that failed.
bool insert_rows(int target, const RunTableRows& t, const std::vector<RunTableRows::Row>& rows, int run)
{
    // The rows are sent in batches of 100. For example, 250 rows go as statements of 100, 100 and
    // 50. If the third statement fails, the first two stay written, which is why write_run_rows
    // puts the target back afterwards.
    for (std::size_t first = 0; first < rows.size(); first += kRowsPerStatement) {
        std::string sql = "INSERT INTO " + t.name + " VALUES ";
        for (std::size_t i = first; i < rows.size() && i < first + kRowsPerStatement; ++i)
            sql += (i == first ? "" : ", ") + values_of(t, rows[i], run);
        if (DBImmediateSQL(target, sql.c_str()) != 0) {
            ShowError();
            return false;
        }
    }
    return true;
}

bool delete_rows(int target, const std::string& table, int run)
{
    // A missing table counts as already deleted.
    const int result = DBImmediateSQL(target, vsys::strprintf("DELETE FROM %s WHERE RUN = %d", table.c_str(), run).c_str());
    if (result == 0 || result == DB_NO_SUCH_TABLE) return true;
    ShowError();
    return false;
}

}  // namespace

RunResultRows run_result_tables(const RunCopyContext& from)
{
    RunResultRows tables;
    const auto add = [&tables](std::string name, std::vector<const char*> columns, int (*create)(int*, int, int), int a,
                               int b) {
        RunTableRows t;
        t.name = std::move(name);
        t.columns = std::move(columns);
        t.create = create;
        t.a = a;
        t.b = b;
        tables.push_back(std::move(t));
    };
    const ProcessSetup& setup = from.setup;
    for (int c = 1; c <= 32; ++c) {
        // Bit c-1 of the mask turns on channel c. For example, a mask of 0x5 turns on channels 1
        // and 3. Writing and putting back both walk the tables by their index in this order.
        const bool on = (from.channels.mask >> (c - 1)) & 1u;
        const signed char type = setup.channel_type[c];
        if (on && (type == KIND_PLAIN || type >= KIND_TC))
            add(vsys::strprintf("OTHER_%.2d", c), {"DATA_MEAN", "DATA_STDEV", "DATA_MAX", "DATA_MIN"}, create_other, c, 0);
        if (on && type == KIND_STEP)
            for (int s = 1; s <= 16 && s <= setup.steps_per_process[c]; ++s) {
                add(vsys::strprintf("STEP%.2d%.2d", c, s), {"OVER", "UNDER", "S_TIME", "DECAY"}, create_step, c, s);
                add(vsys::strprintf("STPM%.2d%.2d", c, s), {"SMIN", "SMAX"}, create_stpm, c, s);
            }
        // Timer tables exist only for channels 1 to 16, and they follow timer_status_bit alone,
        // not the channel mask.
        if (c <= 16 && ((setup.timer_status_bit >> (c - 1)) & 1))
            add(vsys::strprintf("TIMER_%.2d", c), {"VALUE"}, create_timer, c, 0);
        if (on) add(vsys::strprintf("AREA_%.2d", c), {"AREA"}, create_area, c, 0);
    }
    // OOC_ALRM has no creator, so if the target lacks the table its rows are inserted without
    // creating it first.
    add("OOC_ALRM", {"CHANNEL", "TYPE", "SUB_TYPE", "INDEX", "RULE", "CLEARED"}, nullptr, 0, 0);
    // back() is the OOC_ALRM entry that was just added.
    tables.back().whole_numbers = true;
    return tables;
}

bool read_run_rows(int connection, int run, RunResultRows& tables)
{
    // Reading stops at the first failing table, and the tables after it keep the rows left from
    // any earlier read.
    for (RunTableRows& t : tables)
        if (!read_table(connection, run, t)) return false;
    return true;
}

bool write_run_rows(int target, const RunResultRows& rows, int newRun, short keep, RunResultRows& before,
                    std::vector<std::string>& left)
{
    left.clear();
    std::string failure;
    bool written = true;
    // What newRun has there now, read before the first write (each table's turn taken): the target is put back to it.
    before = rows;
    {
        SqlErrorCapture errors;
        written = read_run_rows(target, newRun, before);
        // The first error is taken while the capture is still live, and it is shown only once its
        // scope has ended.
        if (!written) failure = errors.first();
    }
    if (!written) {
        ShowErrorText(failure);
        return false;
    }
    {
        SqlErrorCapture errors;
        // ++reached also runs after an iteration that failed or hit continue, so `reached`
        // includes the failing table, and the put-back reaches that table too.
        std::size_t reached = 0;  // the tables up to here may have been written to
        for (; reached < rows.size() && written; ++reached) {
            const RunTableRows& t = rows[reached];
            const RunTableRows& there = before[reached];
            // With keep nonzero, the rows are added beside newRun's existing rows. With keep 0,
            // the old rows are deleted only where some exist.
            if (keep == 0 && !there.rows.empty()) written = delete_rows(target, t.name, newRun);
            // A table with no source rows is never touched, and never created either.
            if (!written || t.rows.empty()) continue;
            if (!there.present && t.create) {
                // A create that fails marks the handle it is given unusable: ours stays open for putting back.
                int connection = target;
                t.create(&connection, t.a, t.b);
                if (connection <= 0) {
                    ShowError();
                    written = false;
                    continue;
                }
            }
            written = insert_rows(target, t, t.rows, newRun);
        }
        if (!written) {
            failure = errors.first();
            // Only the tables that were reached may have changed, so only those are put back.
            const RunResultRows reached_rows(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(reached));
            put_back_run_rows(target, reached_rows, before, newRun, left);
        }
    }
    if (!written) ShowErrorText(failure);
    return written;
}

void put_back_run_rows(int target, const RunResultRows& rows, const RunResultRows& before, int newRun,
                       std::vector<std::string>& left)
{
    SqlErrorCapture errors;
    for (std::size_t i = 0; i < rows.size() && i < before.size(); ++i) {
        const RunTableRows& there = before[i];
        // A table where neither side had any rows was never written, so it is skipped.
        if (rows[i].rows.empty() && there.rows.empty()) continue;
        // A table that was absent before and received no rows was not created, so there is nothing
        // to undo.
        if (!there.present && rows[i].rows.empty()) continue;
        // A table that was created during the copy is emptied here but not dropped. A table whose
        // delete or reinsert fails is named in `left`, and the loop goes on with the remaining
        // tables.
        if (!delete_rows(target, there.name, newRun) || !insert_rows(target, there, there.rows, newRun))
            left.push_back(there.name);
    }
}
