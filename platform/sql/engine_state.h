// The engine's connections, result sets and error state, shared by its source files.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sql/dbf_table.h"
#include "platform/sql/dbf_vtab.h"
#include "platform/sql/dir_names.h"
#include "platform/sql/sql_text.h"
#include "platform/sql/value.h"
#include "platform/sys/dir_handle.h"

namespace vsql {

struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtCloser>;

struct Mount {
    std::shared_ptr<DbfTable> table;
    std::uint64_t schema_version = 0;
};

// What a query read: its text and the version of each table it read. Its rows answer the same text again
// while every one of those tables is still at that version.
struct ReadSet {
    std::string sql;
    std::vector<std::pair<std::weak_ptr<DbfTable>, std::uint64_t>> tables;
    bool current() const;
    // Of a query over one table: whether its answer may grow by the rows appended since (StatementText::Growth)
    // and how, the table's rows and layout version when it was read, and the fields the query reads (its answer
    // stands while only others change).
    StatementText::Growth growth = StatementText::Growth::none;
    int rows = 0;
    std::uint64_t layout_version = 0;
    std::uint64_t fields = DbfTable::kEveryField;
};

class KeptResults;  // result_reuse.h

struct Connection {
    int handle = 0;
    std::string directory;  // resolved, without a trailing '/'
    vsys::DirHandle held;   // a directory given by handle: its own copy, `directory` names it
    DirectoryNames names;    // its files
    sqlite3* db = nullptr;
    MountSlot slot;
    std::map<std::string, Mount> mounts;  // by upper-case table name
    std::vector<std::string> touched;     // tables the statement being prepared names
    bool repeatable = true;               // and whether it does nothing but read them
    std::unique_ptr<KeptResults> kept;    // rows of finished queries, to answer them again
    Connection();
    ~Connection();
};

struct ResultColumn {
    std::string name;
    int type = 0;
    int width = 0;
    int decimals = -1;  // of a NUMERIC column, to show it as text
    int field = -1;     // the column of the statement's table it comes from
};

struct Binding {
    enum Kind { none, text, i16, i32, f32, f64 } kind = none;
    void* target = nullptr;
    long* status = nullptr;
    long size = 0;
};

// A result set's values row after row in one block: a year of runs costs a few growths of one
// array, not an allocation per row. Copies share the block; a copy that grows takes its own.
class ResultRows {
public:
    ResultRows() = default;
    explicit ResultRows(std::size_t width) : width_(width) {}
    ResultRows(std::size_t width, std::vector<std::vector<Value>> rows);
    std::size_t width() const { return width_; }
    std::size_t size() const { return count_; }
    const Value* row(std::size_t i) const { return cells_->data() + i * width_; }
    // Whether a copy (a kept answer) shares the block.
    bool shared() const { return cells_ && cells_.use_count() > 1; }
    // A new row of `width()` NULLs at the end.
    Value* append()
    {
        if (!cells_ || cells_.use_count() > 1)
            cells_ = cells_ ? std::make_shared<std::vector<Value>>(*cells_) : std::make_shared<std::vector<Value>>();
        cells_->resize(cells_->size() + width_);
        return cells_->data() + (count_++) * width_;
    }

    // `other`'s rows (of the same width) added after these, or before them: in place when no copy shares the block.
    void join(const ResultRows& other, bool before)
    {
        if (other.count_ == 0) return;
        if (!cells_ || cells_.use_count() > 1)
            cells_ = cells_ ? std::make_shared<std::vector<Value>>(*cells_) : std::make_shared<std::vector<Value>>();
        cells_->resize(count_ * width_);
        const auto from = other.cells_->begin(), to = from + static_cast<std::ptrdiff_t>(other.count_ * width_);
        cells_->insert(before ? cells_->begin() : cells_->end(), from, to);
        count_ += other.count_;
    }

    // `other`'s rows (of the same width) put among these: its k-th row after the first `before[k]` of these
    // (`before` ascending, none beyond size()).
    void merge(const ResultRows& other, const std::vector<std::size_t>& before);

private:
    std::shared_ptr<std::vector<Value>> cells_;
    std::size_t width_ = 0, count_ = 0;
};

// The record number of each row of a result, shared by its copies (a kept answer and the statements it answers), as
// its rows are: a year of runs asked again is not copied. A copy that changes takes its own.
class RecordNumbers {
public:
    bool empty() const { return !numbers_ || numbers_->empty(); }
    std::size_t size() const { return numbers_ ? numbers_->size() : 0; }
    std::int64_t operator[](std::size_t i) const { return (*numbers_)[i]; }
    const std::vector<std::int64_t>& all() const
    {
        static const std::vector<std::int64_t> none;
        return numbers_ ? *numbers_ : none;
    }
    void push_back(std::int64_t number) { edit().push_back(number); }
    void clear()
    {
        numbers_.reset();
        hashes_.reset();
    }
    void assign(std::vector<std::int64_t> numbers) { numbers_ = std::make_shared<std::vector<std::int64_t>>(std::move(numbers)); }
    // The numbers to change, of this copy alone.
    std::vector<std::int64_t>& edit()
    {
        if (!numbers_) numbers_ = std::make_shared<std::vector<std::int64_t>>();
        else if (numbers_.use_count() > 1) numbers_ = std::make_shared<std::vector<std::int64_t>>(*numbers_);
        return *numbers_;
    }

    // The whole record as the statement's scans gave each row (RecordHashes), added to as they give more.
    RecordHashes& hashes()
    {
        if (!hashes_) hashes_ = std::make_shared<RecordHashes>();
        else if (hashes_.use_count() > 1) hashes_ = std::make_shared<RecordHashes>(*hashes_);
        return *hashes_;
    }
    // Of the record numbered `number` as it was read; none when no scan noted it.
    std::optional<std::uint32_t> hash_of(std::int64_t number) const { return hashes_ ? hashes_->of(number) : std::nullopt; }
    // The table's reading they were noted in (RecordHashes::file_reads()).
    std::uint64_t hashed_file_reads() const { return hashes_ ? hashes_->file_reads() : 0; }
    // Those of `other`'s records too (the rows of a grown answer).
    void add_hashes(const RecordNumbers& other)
    {
        if (other.hashes_) hashes().add(*other.hashes_);
    }
    // None known any more: the records may have changed since in fields the statement does not read.
    void forget_hashes() { hashes_.reset(); }

private:
    std::shared_ptr<std::vector<std::int64_t>> numbers_;
    std::shared_ptr<RecordHashes> hashes_;
};

struct Statement {
    int handle = 0;
    int connection = 0;
    std::vector<ResultColumn> columns;
    ResultRows rows;
    RecordNumbers record_numbers;  // per row, when the rows come from one table
    std::shared_ptr<DbfTable> table;            // that table, for positioned writes
    // Whether its scans note each record they give, whole (RecordNumbers::hashes()): only where it gives columns of
    // that table as stored, which a positioned write can put; and the table's file_reads() as its rows were read.
    bool keeps_hashes = false;
    std::uint64_t rows_file_reads = 0;
    // The table's writes_here() when it began, and when the pending record was made (with its file_reads() then): a
    // row changed since that this program did not write last was changed by another program.
    std::uint64_t writes_here_begun = 0, pending_writes_here = 0, pending_file_reads = 0;
    DbfTable::NumbersHeld numbers_held;         // of that table, while the statement is open
    std::uint64_t layout_version = 0;           // of the table its record numbers are of
    std::vector<Binding> bindings;
    long position = -1;  // current row; -1 before the first, rows.size() after the last
    enum class Current { none, row, fresh } current = Current::none;
    int record = -1;     // record number of the current row
    std::string pending;
    std::string pending_from;  // the record as the pending one was made from it
    bool pending_ready = false;
    // Records as this statement last wrote them, by record number: its own edits are no change made by another.
    // Of the records it appended, only the newest is kept (no fetch returns to the others).
    std::map<int, std::string> written;
    std::map<int, std::uint64_t> written_file_reads;  // the table's file_reads() as each was written
    int newest_appended = -1;
    // The current row is the one just appended, whose number is of the table's layout then, not of the rows read.
    bool on_appended = false;
    std::uint64_t appended_layout = 0;
    long options = 0;
    long modified = 0;
    // A query still running in SQLite: its rows are read as they are fetched. Before anything that
    // could change what it reads, the rest is read (see read_live_queries), so it stays a snapshot.
    StmtPtr live;
    int live_columns = 0;     // of the SQLite statement: the shown ones, then perhaps the record number
    int live_shown = 0;
    bool live_rowid = false;
    int late_error = 0;       // a failure met after the first row, reported at the fetch that reaches it
    std::string late_message;
    std::optional<ReadSet> read_set;  // of a query whose rows are kept once read whole
    std::vector<Mount> sources;       // the tables a live query reads, with the columns it was prepared on
    // Their file_reads() as its rows were read: a file read anew since (by a write through a cursor, which reads no
    // live query whole first) has it read again before its next row.
    std::vector<std::uint64_t> sources_read;
    std::vector<std::uint64_t> sources_layout;  // and their layout versions then
    // The rows each table it reads had when it began: none appended after is one of its rows (MountSlot::begun),
    // whether it reads again on a file another program changed or not.
    std::vector<std::pair<const DbfTable*, int>> begun;
    // The records appended through a cursor of this program to those tables while it was open: begun again, it
    // counts them among the rows the table has then, and they still are none of its rows (MountSlot::appended_after).
    std::vector<std::pair<const DbfTable*, int>> appended_after;
    bool sorted = false;              // SQLite sorted its rows itself (not in the order the table gave them)
};

// Reads the next row of a live query into `rows`; false at its end (or failure).
bool read_live_row(Statement& s);
// Reads the rest of a live query; the row count and the types of computed columns follow.
void read_live_rest(Statement& s);
// Every live query read to its end: done before a statement or write that could change a table.
void read_live_queries();
// Before a record is appended to `table`: the live joins of it read to their end. A query of that table alone is
// not (none of its look-ups goes past the rows the table had when it began: Statement::begun), nor is one of other
// tables: the cursor that adds a run to a long run table is not first read whole.
void read_live_queries_before_append(const DbfTable& table);
// After a record was appended to `table` through a cursor: it is none of the rows of the open queries of it.
void note_append_to_live_queries(const DbfTable& table, int row);
// A result column's value in the current row of `s`.
Value column_value(sqlite3_stmt* s, int i);

// Keeping a statement's reads at one version of its tables (engine_reads.cpp).
// The first of `tables` that could not be read as the statement found it; null when none.
const DbfTable* read_fault_of(const std::vector<Mount>& tables);
// One step of a live query. A step that met a table another program changed since the query's earlier rows were
// read runs the query again on the file as it is now, where it gives those rows first again; otherwise (or when
// the table was held too long) the query ends with the error in `late_error` and SQLITE_ABORT is returned.
int step_live(Statement& s);
// The rows each of the mounted tables `names` has now: a statement beginning.
std::vector<std::pair<const DbfTable*, int>> rows_now(const Connection& c, const std::set<std::string>& names);

struct EngineState {
    std::recursive_mutex mutex;
    std::map<int, std::unique_ptr<Connection>> connections;
    std::map<int, std::unique_ptr<Statement>> statements;
    int error = 0;
    std::string message;
    int warning = 0;
    int native = 0;
};

EngineState& engine();
int set_error(int code, const std::string& message);
void clear_error();
// The lowest free number in 1..32767 among the keys of `used`; 0 when none.
template <typename Map>
int free_handle(const Map& used)
{
    int expected = 1;
    for (const auto& entry : used) {
        if (entry.first != expected) break;
        ++expected;
    }
    return expected <= 32767 ? expected : 0;
}
Connection* find_connection(int hdbc);
Statement* find_statement(int hstmt);
// Stores a finished statement under a new handle; 0 (with the error set) when none is free.
int store_statement(std::unique_ptr<Statement> s);

}  // namespace vsql
