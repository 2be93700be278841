// A statement's rows read from one version of its tables: a query another program's write overtook is read again.
#include <sqlite3.h>

#include "platform/sql/engine.h"
#include "platform/sql/engine_state.h"
#include "platform/sys/format.h"

namespace vsql {

namespace {

// Another program writing the same table again and again between two rows is not waited out for ever.
constexpr int kReadAgainAttempts = 4;

enum class Again { same, differs, fault };

void note_sources_read(Statement& s)
{
    s.sources_read.clear();
    s.sources_layout.clear();
    for (const Mount& m : s.sources) {
        s.sources_read.push_back(m.table->file_reads());
        s.sources_layout.push_back(m.table->layout_version());
    }
}

// A table it reads was read anew since its rows were (by a write through a cursor); the first step notes them.
bool source_read_anew(Statement& s)
{
    if (s.sources_read.size() != s.sources.size()) {
        note_sources_read(s);
        return false;
    }
    for (std::size_t i = 0; i < s.sources.size(); ++i)
        if (s.sources[i].table->file_reads() != s.sources_read[i]) return true;
    return false;
}

// The query from its start on the tables as they are now: `same` when it gives the rows already read first,
// positioned after them. A table that could not be read again is a `fault`, with the reason in `why`. Where it
// `differs`, `which` tells the first row given that is not as it was given.
Again read_again(Statement& s, std::string& why, std::string& which)
{
    sqlite3_stmt* stmt = s.live.get();
    sqlite3_reset(stmt);
    // Its answer is of no one version that could be kept.
    s.read_set.reset();
    for (const Mount& m : s.sources) {
        std::string error;
        const DbfTable::Freshness f = m.table->refresh(error);
        if (f == DbfTable::Freshness::failed) {
            why = error;
            return Again::fault;
        }
        if (f == DbfTable::Freshness::missing || m.table->schema_version() != m.schema_version) return Again::differs;
    }
    // Its rows are those its tables had when it began: while no row moved, the first that many of each, of which it
    // gives none appended since, by another program or through a cursor of this one. Rows renumbered since (a Pack
    // that removed rows, another file in the table's place) no longer tell which those are.
    for (std::size_t i = 0; i < s.sources.size() && i < s.sources_layout.size(); ++i)
        if (s.sources[i].table->layout_version() != s.sources_layout[i]) return Again::differs;
    note_sources_read(s);
    const auto differs_at = [&](std::size_t n) {
        which = s.live_rowid && n < s.record_numbers.size()
                    ? vsys::strprintf("row %zu given (record %lld of the table)", n + 1, static_cast<long long>(s.record_numbers[n]) + 1)
                    : vsys::strprintf("row %zu given", n + 1);
        return Again::differs;
    };
    for (std::size_t n = 0; n < s.rows.size(); ++n) {
        const int step = sqlite3_step(stmt);
        if (read_fault_of(s.sources)) return Again::fault;
        if (step != SQLITE_ROW) return differs_at(n);
        const Value* row = s.rows.row(n);
        for (int i = 0; i < s.live_shown; ++i)
            if (!(column_value(stmt, i) == row[i])) return differs_at(n);
        if (s.live_rowid && sqlite3_column_int64(stmt, s.live_columns - 1) != s.record_numbers[n]) return differs_at(n);
    }
    // Its record numbers are those of the table as read now: positioned writes go by them.
    if (s.table) s.layout_version = s.table->layout_version();
    return Again::same;
}

}  // namespace

const DbfTable* read_fault_of(const std::vector<Mount>& tables)
{
    for (const Mount& m : tables)
        if (m.table->read_fault() != DbfTable::ReadFault::none) return m.table.get();
    return nullptr;
}

int step_live(Statement& s)
{
    sqlite3_stmt* stmt = s.live.get();
    Connection* c = find_connection(s.connection);
    const StatementStep step_of(c ? &c->slot : nullptr, s.begun, &s.appended_after, s.keeps_hashes ? s.table.get() : nullptr,
                                s.keeps_hashes ? &s.record_numbers.hashes() : nullptr);
    // Its next rows are not read from a file other than the one its rows so far came from.
    if (source_read_anew(s)) {
        std::string unread, which;
        const Again again = read_again(s, unread, which);
        if (again != Again::same) {
            s.late_error = again == Again::fault ? kErrFile : kErrTableChanged;
            const DbfTable* faulted = read_fault_of(s.sources);
            if (!unread.empty()) s.late_message = unread;
            else if (faulted) s.late_message = faulted->read_fault_message();
            else if (s.table && s.table->layout_version() != s.layout_version) s.late_message = "The table was rewritten since its rows were read";
            else if (which.empty()) s.late_message = "The rows of a table it reads were renumbered since it began: the statement ends";
            else s.late_message = "The rows already given were changed by another program since (the " + which + "): the statement ends";
            return SQLITE_ABORT;
        }
    }
    int step = sqlite3_step(stmt);
    for (int attempt = 0;; ++attempt) {
        const DbfTable* faulted = read_fault_of(s.sources);
        if (!faulted) return step;
        // Only a change is read again: a file held too long or failing to read ends the statement.
        if (faulted->read_fault() != DbfTable::ReadFault::changed || attempt == kReadAgainAttempts) {
            s.late_error = kErrFile;
            s.late_message = faulted->read_fault_message();
            return SQLITE_ABORT;
        }
        const std::string why = faulted->read_fault_message();
        std::string unread, which;
        const Again again = read_again(s, unread, which);
        if (!unread.empty()) {
            // The table could not be read again: no row of it is given as it was before.
            s.late_error = kErrFile;
            s.late_message = unread;
            return SQLITE_ABORT;
        }
        if (again == Again::differs) {
            // The rows already given are not those of the file as it is now: the answer ends rather than mix them.
            s.late_error = kErrTableChanged;
            s.late_message = why;
            return SQLITE_ABORT;
        }
        if (again == Again::same) step = sqlite3_step(stmt);
    }
}

}  // namespace vsql
