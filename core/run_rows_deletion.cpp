// Runs' rows deleted from every table as one change: read and had first, kept to be done, then deleted in order.
#include "core/run_rows_deletion.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/channel_kinds.h"
#include "core/config_store.h"
#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/sql_access.h"
#include "core/table_roles.h"
#include "core/text_utils.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/format.h"

namespace {

// Deletions prepared and not finished, and re-tests replacing runs' rows.
int deletions_under_way = 0;

// The step count of `channel` in the current process's setup table: 0 when it stores none; none when the table is
// there but could not be read.
std::optional<int> stored_step_count(int channel)
{
    DbStatement st(hdbc, vsys::strprintf("SELECT NUM_VAL FROM %.4dNUMB WHERE PARAM = %d AND INDEX = %d", recipe_num,
                                         SETUP_STEP_COUNT, channel));
    if (!st.ok()) return DBError() == DB_NO_SUCH_TABLE ? std::optional<int>(0) : std::nullopt;
    double value = 0.0;
    long status = 0;
    if (DBBindColDouble(st.handle(), 1, &value, &status) < 0) return std::nullopt;
    const int fetched = DBFetchNext(st.handle());
    if (fetched < 0) return std::nullopt;
    return fetched == 0 && status != -2 ? round_to_int(value) : 0;
}

// The channels whose statistics the wafer test stores in OTHER_nn.
bool statistics_kind(int type)
{
    return type == KIND_PLAIN || type == KIND_TC || type == KIND_TC_J || type == KIND_TC_K;
}

std::string run_list(const std::vector<int>& runs)
{
    std::string text;
    for (int run : runs) text += (text.empty() ? "" : ", ") + std::to_string(run);
    return text;
}

}  // namespace

RunRowsDeletion::RunRowsDeletion(int connection, short flags, short wafer, char op)
    : connection_(connection), flags_(flags), wafer_(wafer), op_(op == '<' ? '<' : '=')
{
    if (connection == hdbc && !vt_dir.empty()) dir_ = vt_dir;
}

RunRowsDeletion::~RunRowsDeletion() { finish(); }

void RunRowsDeletion::finish()
{
    turn_.reset();
    if (counted_) --deletions_under_way;
    counted_ = false;
}

bool RunRowsDeletion::under_way() { return deletions_under_way > 0; }

RunRowsBeingReplaced::RunRowsBeingReplaced() { ++deletions_under_way; }
RunRowsBeingReplaced::~RunRowsBeingReplaced() { --deletions_under_way; }

bool RunRowsDeletion::tables_of_flags(std::string& why)
{
    const bool only_used = flags_ & 2;
    // The step counts are read before anything is deleted: one that cannot be read fails the deletion whole.
    int steps[33];
    for (int c = 1; c <= 32; ++c) {
        steps[c] = 16;
        if (!only_used || channel_type[c] != KIND_STEP) continue;
        const std::optional<int> stored = stored_step_count(c);
        if (!stored) {
            why = database_error_text();
            return false;
        }
        steps[c] = *stored;
    }
    for (int c = 1; c <= 32; ++c) {
        if (!only_used || channel_type[c] == KIND_STEP)
            for (int s = 1; s <= steps[c] && s <= 16; ++s) {
                tables_.push_back({vsys::strprintf("STEP%.2d%.2d", c, s), "RUN", true, ""});
                tables_.push_back({vsys::strprintf("STPM%.2d%.2d", c, s), "RUN", true, ""});
            }
        // A re-test stores the statistics of plain and thermocouple channels alike: both are replaced.
        if (!only_used || statistics_kind(channel_type[c])) tables_.push_back({vsys::strprintf("OTHER_%.2d", c), "RUN", true, ""});
        tables_.push_back({vsys::strprintf("AREA_%.2d", c), "RUN", true, ""});
    }
    for (int t = 1; t <= 16; ++t)
        if (!only_used || ((timer_status_bit >> (t - 1)) & 1)) tables_.push_back({vsys::strprintf("TIMER_%.2d", t), "RUN", true, ""});
    tables_.push_back({"OOC_ALRM", "RUN", true, ""});
    if (flags_ & 4) {
        tables_.push_back({"ENDP_PAR", "RUN", false, "RUN > 0"});
        tables_.push_back({"ENDP_DAT", "RUN", true, ""});
        tables_.push_back({"VT_INFO", "RUN_NUM", false, "RUN_NUM > 0"});
    }
    return true;
}

std::string RunRowsDeletion::condition(const Table& t, const std::string& runs) const
{
    std::string where = t.run_column + " " + runs;
    if (t.wafer_column && wafer_ >= 1) where += vsys::strprintf(" AND WAFER = %i", wafer_);
    if (!t.extra.empty()) where = "(" + where + " AND " + t.extra + ")";
    return where;
}

RunRowsDeletion::Ready RunRowsDeletion::prepare(const std::vector<int>& runs, const std::function<bool()>& cancelled)
{
    tables_.clear();
    runs_in_.clear();
    // From its first reading to its end: what it reads must not get rows meanwhile.
    if (!counted_) ++deletions_under_way;
    counted_ = true;
    if (!tables_of_flags(refusal_)) return Ready::refused;
    if (runs.empty()) return Ready::ready;
    const std::set<int> asked(runs.begin(), runs.end());
    // Many runs (a year of old ones) are read as the span they lie in, and the runs asked for picked from it.
    const std::string named = op_ == '<'             ? vsys::strprintf("< %i", runs.front())
                              : asked.size() == 1     ? vsys::strprintf("= %i", runs.front())
                              : asked.size() <= 100   ? "IN (" + run_list(runs) + ")"
                                                      : vsys::strprintf("BETWEEN %i AND %i", *asked.begin(), *asked.rbegin());
    // The writers' turn first: no kept row is written into a table between its reading and its deletion.
    if (!dir_.empty()) {
        turn_ = std::make_unique<OwedRunsTurn>(dir_);
        if (!turn_->holds()) {
            refusal_ = turn_->why() + ".";
            turn_.reset();
            return Ready::refused;
        }
    }
    std::vector<TableToTouch> touch;
    for (const Table& t : tables_)
        touch.push_back({t.name, "SELECT DISTINCT " + t.run_column + " FROM " + t.name + " WHERE " + condition(t, named)});
    TablesReadFirst read = read_tables_first(connection_, dir_, touch, cancelled);
    if (!read.ok) {
        turn_.reset();
        if (read.cancelled) return Ready::cancelled;
        refusal_ = read.why;
        return Ready::refused;
    }
    if (turn_) {
        // The kept rows of every run asked for, found in one reading of the log: only where each begins is held.
        cutoff_ = runs.front();
        asked_ = asked;
        std::string why;
        if (!turn_->read_on([&](const OwedEntry& e) { note_owed(e); }, why)) {
            turn_.reset();
            refusal_ = why;
            return Ready::refused;
        }
    }
    for (TableRead& r : read.read) {
        std::vector<int> holding;
        for (int run : r.values)
            if (op_ == '<' || asked.count(run)) holding.push_back(run);
        std::sort(holding.begin(), holding.end());
        runs_in_.push_back(std::move(holding));
    }
    return Ready::ready;
}

void RunRowsDeletion::note_owed(const OwedEntry& e)
{
    const OwedRow& row = e.row;
    const bool asked = op_ == '<' ? row.run > 0 && row.run < cutoff_ : asked_.count(row.run) > 0;
    if (!asked || (wafer_ >= 1 && row.wafer != wafer_)) return;
    // Rows kept for the tables deleted from would bring the run back in part once written.
    const bool whole_run = (flags_ & 4) != 0;
    if (whole_run || std::any_of(tables_.begin(), tables_.end(), [&](const Table& t) { return t.name == row.table; }))
        owed_.push_back({e.at, row.run});
}

RunRowsDeleted RunRowsDeletion::delete_run(int run)
{
    RunRowsDeleted result;
    const std::string named = vsys::strprintf("%c %i", op_, run);
    std::vector<std::size_t> tables;
    std::vector<OwedRow> statements;
    for (std::size_t i = 0; i < tables_.size() && i < runs_in_.size(); ++i) {
        const std::vector<int>& holding = runs_in_[i];
        if (op_ == '<' ? holding.empty() : !std::binary_search(holding.begin(), holding.end(), run)) continue;
        const Table& t = tables_[i];
        tables.push_back(i);
        statements.push_back({t.name, run, wafer_ >= 1 ? wafer_ : 0, "", "DELETE FROM " + t.name + " WHERE " + condition(t, named)});
    }
    // Where this command's own statements were kept, each to be marked made once made now.
    std::vector<std::optional<std::uint64_t>> kept_at(statements.size());
    bool forgotten = false;
    if (turn_) {
        // Rows kept since the log was read (another program's) are looked at too.
        if (!turn_->read_on([&](const OwedEntry& e) { note_owed(e); }, result.left_why) ||
            !turn_->keep(statements, result.left_why)) {
            result.untouched = true;
            for (std::size_t i : tables) result.left.push_back(tables_[i].name);
            if (result.left.empty()) result.left.push_back("VT_OWED.LOG");
            return result;
        }
        // The statements are kept before the run's kept rows are forgotten: cut short between the two, the kept
        // deletion, behind those rows in the log, removes them once they are written. Then the rows are forgotten, as
        // the run is deleted (a run the command does not come to keeps them).
        std::string why;
        const bool read = turn_->read_on(
            [&](const OwedEntry& e) {
                const auto own = std::find(statements.begin(), statements.end(), e.row);
                if (own != statements.end()) kept_at[static_cast<std::size_t>(own - statements.begin())] = e.at;
                else note_owed(e);
            },
            why);
        if (read) {
            std::vector<std::uint64_t> at;
            auto of_run = [&](const OwedPlace& p) { return op_ == '<' ? p.run > 0 && p.run < run : p.run == run; };
            for (const OwedPlace& p : owed_)
                if (of_run(p)) at.push_back(p.at);
            forgotten = turn_->forget(at, why);
            if (forgotten) std::erase_if(owed_, of_run);
        }
    }
    std::vector<std::size_t> made;
    for (std::size_t k = 0; k < statements.size(); ++k) {
        const OwedRow& statement = statements[k];
        // A table that did not take an earlier run's deletion is not waited for again: this one waits behind it.
        const bool behind = std::find(kept_tables_.begin(), kept_tables_.end(), statement.table) != kept_tables_.end();
        if (!behind) {
            const int status = DBImmediateSQL(connection_, statement.sql.c_str());
            if (status == 0 || status == DB_NO_SUCH_TABLE) {
                if (status == 0 && (flags_ & 1)) DBImmediateSQL(connection_, ("PACK " + statement.table).c_str());
                made.push_back(k);
                continue;
            }
        }
        const std::string why = behind ? std::string() : database_error_text();
        if (turn_) {
            if (!behind) kept_tables_.push_back(statement.table);
            result.later.push_back(statement.table);
            if (result.later_why.empty()) result.later_why = why;
            continue;
        }
        // Without the log (another directory's tables) the rest stays, the run row with it, to be deleted again.
        result.left_why = why;
        result.untouched = k == 0;
        for (std::size_t j = k; j < tables.size(); ++j) result.left.push_back(tables_[tables[j]].name);
        return result;
    }
    // What was made now is marked so: a failed mark only has it made once more, which changes nothing. While the
    // run's kept rows are not forgotten, the kept statements stay to remove them once they are written.
    if (turn_ && forgotten) {
        std::vector<std::uint64_t> at;
        for (std::size_t k : made)
            if (kept_at[k]) at.push_back(*kept_at[k]);
        std::string ignored;
        (void)turn_->forget(at, ignored);
    }
    return result;
}
