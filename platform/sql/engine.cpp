// Connections and statement execution: mounting table files, keeping them fresh, snapshotting results.
#include "platform/sql/engine.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/sql/engine_state.h"
#include "platform/sql/result_reuse.h"
#include "platform/sql/sql_text.h"
#include "platform/sql/table_damage.h"
#include "platform/sys/files.h"
#include "platform/sys/heap.h"

namespace vsql {

// A result this large, let go, is worth giving back to the system.
constexpr std::size_t kLargeResultCells = 1u << 18;

Connection::Connection() : kept(std::make_unique<KeptResults>()) {}

Connection::~Connection()
{
    if (db) sqlite3_close(db);
}

ResultRows::ResultRows(std::size_t width, std::vector<std::vector<Value>> rows)
    : cells_(std::make_shared<std::vector<Value>>()), width_(width)
{
    cells_->reserve(rows.size() * width);
    for (auto& row : rows) {
        row.resize(width);
        for (Value& v : row) cells_->push_back(std::move(v));
        ++count_;
    }
}

void ResultRows::merge(const ResultRows& other, const std::vector<std::size_t>& before)
{
    if (other.count_ == 0) return;
    // A few rows (a wafer's new run) go in place where the block has room and no copy shares it: a year of runs
    // is then shifted, not copied into memory fresh from the system.
    constexpr std::size_t kFewInPlace = 64;
    if (cells_ && cells_.use_count() == 1 && other.count_ <= kFewInPlace && cells_->capacity() >= (count_ + other.count_) * width_) {
        cells_->resize(count_ * width_);
        for (std::size_t k = other.count_; k-- > 0;) {
            const auto at = cells_->begin() + static_cast<std::ptrdiff_t>(std::min(before[k], count_) * width_);
            cells_->insert(at, other.row(k), other.row(k) + width_);
        }
        count_ += other.count_;
        return;
    }
    auto cells = std::make_shared<std::vector<Value>>();
    cells->reserve((count_ + other.count_) * width_);
    // Moved when no copy shares them, copied otherwise.
    const bool own = cells_ && cells_.use_count() == 1;
    auto take = [&](std::size_t first, std::size_t last) {
        const auto from = cells_->begin() + static_cast<std::ptrdiff_t>(first * width_);
        const auto to = cells_->begin() + static_cast<std::ptrdiff_t>(last * width_);
        if (own) cells->insert(cells->end(), std::make_move_iterator(from), std::make_move_iterator(to));
        else cells->insert(cells->end(), from, to);
    };
    std::size_t mine = 0;
    for (std::size_t k = 0; k < other.count_; ++k) {
        const std::size_t upto = std::min(before[k], count_);
        if (upto > mine) take(mine, upto);
        mine = std::max(mine, upto);
        cells->insert(cells->end(), other.row(k), other.row(k) + width_);
    }
    if (count_ > mine) take(mine, count_);
    cells_ = std::move(cells);
    count_ += other.count_;
}

EngineState& engine()
{
    static EngineState state;
    return state;
}

int set_error(int code, const std::string& message)
{
    // Whatever statement meets a damaged table says so alike, to be told apart from a write that failed.
    if (code == kErrFile && damage_named_in(message)) code = kErrDamaged;
    engine().error = code;
    // A directory reached by its handle is shown by its name.
    engine().message = vsys::named_paths(message);
    return code;
}

void clear_error()
{
    engine().error = 0;
    engine().message.clear();
    engine().native = 0;
}

Connection* find_connection(int hdbc)
{
    auto it = engine().connections.find(hdbc);
    return it == engine().connections.end() ? nullptr : it->second.get();
}

Statement* find_statement(int hstmt)
{
    auto it = engine().statements.find(hstmt);
    return it == engine().statements.end() ? nullptr : it->second.get();
}

int store_statement(std::unique_ptr<Statement> s)
{
    int handle = free_handle(engine().statements);
    if (handle == 0) {
        set_error(kErrTooMany, "Too many open statements");
        return 0;
    }
    s->handle = handle;
    engine().statements[handle] = std::move(s);
    return handle;
}

namespace {

std::string upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

int authorize(void* context, int action, const char* a1, const char* a2, const char* database, const char*)
{
    auto* c = static_cast<Connection*>(context);
    // SQLite noting a table it connects for the first time in its own schema: not the statement's doing.
    if ((action == SQLITE_INSERT || action == SQLITE_UPDATE) && a1 && strcasecmp(a1, "sqlite_master") == 0) return SQLITE_OK;
    if ((action == SQLITE_READ || action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE) && a1)
        c->touched.push_back(upper(a1));
    // Repeated from kept rows: reads of the mounted tables only, through functions of their arguments alone.
    if (!(action == SQLITE_READ || action == SQLITE_SELECT || (action == SQLITE_FUNCTION && repeatable_function(a2))) ||
        (database && std::strcmp(database, "main") != 0))
        c->repeatable = false;
    return SQLITE_OK;
}

bool exec_plain(Connection& c, const std::string& sql, std::string& error)
{
    char* message = nullptr;
    int rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        error = message ? message : sqlite3_errmsg(c.db);
    }
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// SQLite without its count of memory in use: the count takes a global lock at every allocation, a few for
// each row of a query. Only possible before SQLite starts; afterwards it stays as it is.
bool start_sqlite()
{
    static const bool started = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    return started;
}

// RTRIM(X) as SQLite's own gives it, without a comparison against the set of characters per character: the
// run list trims every trace id, a CHAR(32) mostly of blanks, once per run.
void rtrim_blanks_sql(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    const unsigned char* text = sqlite3_value_text(argv[0]);
    if (!text) return;
    int length = sqlite3_value_bytes(argv[0]);
    while (length > 0 && text[length - 1] == ' ') --length;
    sqlite3_result_text(context, reinterpret_cast<const char*>(text), length, SQLITE_TRANSIENT);
}

bool open_database(Connection& c, std::string& error)
{
    start_sqlite();
    if (c.db) sqlite3_close(c.db);
    c.db = nullptr;
    c.mounts.clear();
    if (sqlite3_open_v2(":memory:", &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = "The SQL engine cannot start";
        return false;
    }
    // Sorts of large results (the run list) stay in memory instead of temporary files, and a year of runs
    // is sorted in one piece rather than in 2 MB pieces merged afterwards.
    exec_plain(c, "PRAGMA temp_store = MEMORY", error);
    exec_plain(c, "PRAGMA cache_size = -65536", error);
    sqlite3_create_function(c.db, "rtrim", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            rtrim_blanks_sql, nullptr, nullptr);
    sqlite3_set_authorizer(c.db, authorize, &c);
    return true;
}

struct Place {
    std::string directory;
    vsys::DirHandle held;
};

// A directory named by a handle of this process ("/proc/self/fd/N") is kept so, on a handle of the
// connection's own: its tables stay in the directory that was opened, whatever its path names later.
std::optional<Place> resolve_directory(const std::string& directory)
{
    std::string d = trim(directory);
    if (d.empty()) return std::nullopt;
    if (vsys::is_handle_path(d) && d.find('/', sizeof "/proc/self/fd/" - 1) == std::string::npos) {
        const long given = std::strtol(d.c_str() + sizeof "/proc/self/fd/" - 1, nullptr, 10);
        if (given < 0 || given > INT_MAX) return std::nullopt;
        Place p{{}, vsys::DirHandle(::fcntl(static_cast<int>(given), F_DUPFD_CLOEXEC, 0))};
        struct stat st {};
        if (!p.held || ::fstat(p.held.fd(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        p.directory = p.held.path();
        return p;
    }
    char* real = ::realpath(d.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out = real;
    std::free(real);
    if (!vsys::directory_exists(out)) return std::nullopt;
    return Place{out, {}};
}

int mount_table(Connection& c, const std::string& name, const std::shared_ptr<DbfTable>& table)
{
    if (mount_dbf_table(c.db, name, table, &c.slot) != SQLITE_OK) return set_error(kErrSql, sqlite3_errmsg(c.db));
    c.mounts[name] = Mount{table, table->schema_version()};
    return kOk;
}

int mount(Connection& c, const std::string& name)
{
    if (!valid_table_name(name)) return set_error(kErrNoTable, "Invalid table name " + name);
    auto path = c.names.find(c.directory, name + ".DBF");
    if (!path) return set_error(kErrNoTable, "Table " + name + " does not exist");
    std::string error;
    std::shared_ptr<DbfTable> table = DbfTable::open(*path, error);
    if (!table) return set_error(kErrFile, error);
    return mount_table(c, name, table);
}

void unmount(Connection& c, const std::string& name)
{
    unmount_dbf_table(c.db, name);
    c.mounts.erase(name);
}

// Brings one mounted table up to date with its file; `changed` when the
// mount had to go (file deleted, columns changed) and the statement must be
// prepared again. False, with the error, when the file could not be read: mounted again, it would be waited
// for once more.
bool check_mount(Connection& c, const std::string& name, bool& changed)
{
    auto it = c.mounts.find(name);
    if (it == c.mounts.end()) return true;
    std::string error;
    DbfTable::Freshness f = it->second.table->refresh(error);
    if (f == DbfTable::Freshness::failed) {
        unmount(c, name);
        set_error(kErrFile, error);
        return false;
    }
    if (f == DbfTable::Freshness::missing || it->second.schema_version != it->second.table->schema_version()) {
        unmount(c, name);
        changed = true;
    }
    return true;
}

std::string table_of(const std::string& message)
{
    std::string name = message.substr(std::strlen("no such table: "));
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(dot + 1);
    return upper(name);
}

int column_type_of(const ResultRows& rows, std::size_t col, int& width)
{
    bool text = false, real = false, integer = false;
    width = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Value& v = rows.row(r)[col];
        if (auto* s = std::get_if<std::string>(&v)) {
            text = true;
            width = std::max(width, static_cast<int>(s->size()));
        } else if (std::holds_alternative<double>(v)) {
            real = true;
        } else if (std::holds_alternative<std::int64_t>(v)) {
            integer = true;
        }
    }
    if (text) return kTypeText;
    width = 20;
    if (real || !integer) return kTypeNumeric;
    return kTypeInteger;
}

}  // namespace

Value column_value(sqlite3_stmt* s, int i)
{
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: return sqlite3_column_double(s, i);
    case SQLITE_NULL: return {};
    default: {
        const unsigned char* t = sqlite3_column_text(s, i);
        return std::string(t ? reinterpret_cast<const char*>(t) : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    }
    }
}

namespace {

// The same query asked again after rows were appended to its one table: the rows it gives from the new rows
// alone, joined to its kept answer where the statement allows; false, the statement as prepared, otherwise.
bool grow_answer(Connection& c, sqlite3_stmt* stmt, int shown, bool use_rowid, const ReadSet& read_set, Statement& out)
{
    const std::optional<KeptResults::GrowthBase> base = c.kept->growth_base(read_set);
    if (!base) return false;
    Statement fresh;
    fresh.rows = ResultRows(static_cast<std::size_t>(std::max(shown, 0)));
    c.slot.growth = GrowthScan{};
    c.slot.growth.table = base->table.get();
    c.slot.growth.from = base->from;
    const StatementStep step_of(&c.slot, out.begun, nullptr, out.keeps_hashes ? base->table.get() : nullptr,
                                out.keeps_hashes ? &fresh.record_numbers.hashes() : nullptr);
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        Value* row = fresh.rows.append();
        for (int i = 0; i < shown; ++i) row[i] = column_value(stmt, i);
        if (use_rowid) fresh.record_numbers.push_back(sqlite3_column_int64(stmt, shown));
    }
    const GrowthScan seen = c.slot.growth;
    c.slot.growth = GrowthScan{};
    const bool sorted = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_SORT, 0) > 0;
    sqlite3_reset(stmt);
    // New rows not read as the table was found: the statement runs as a query of its own, which reads it again.
    if (base->table->read_fault() != DbfTable::ReadFault::none) return false;
    if (step != SQLITE_DONE || !c.kept->grow(read_set, fresh, seen, sorted, out)) return false;
    for (std::size_t i = 0; i < out.columns.size(); ++i)
        if (out.columns[i].type == 0) out.columns[i].type = column_type_of(out.rows, i, out.columns[i].width);
    c.kept->keep(read_set, out);
    return true;
}

// While an INSERT runs: its table expects the rows of its VALUES list, or as many as the tables its SELECT reads hold.
class ExpectedAppends {
public:
    ExpectedAppends(Connection& c, const StatementText& st)
    {
        const auto target = c.mounts.find(st.insert_into);
        if (target == c.mounts.end()) return;
        std::uint64_t rows = st.insert_rows;
        std::set<std::string> read;
        for (const std::string& name : st.insert_reads)
            if (auto m = c.mounts.find(name); m != c.mounts.end() && read.insert(name).second)
                rows += static_cast<std::uint64_t>(std::max(m->second.table->record_count(), 0));
        table_ = target->second.table;
        table_->expect_appends(rows);
    }
    ~ExpectedAppends()
    {
        if (table_) table_->expect_appends(0);
    }
    ExpectedAppends(const ExpectedAppends&) = delete;
    ExpectedAppends& operator=(const ExpectedAppends&) = delete;

private:
    std::shared_ptr<DbfTable> table_;
};

int run_sqlite(Connection& c, const StatementText& st, Statement& out)
{
    bool use_rowid = !st.sql_with_rowid.empty();
    for (int attempt = 0; attempt < 32; ++attempt) {
        c.touched.clear();
        c.repeatable = true;
        c.slot.fields_read.clear();
        const std::string& text = use_rowid ? st.sql_with_rowid : st.sql;
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(c.db, text.c_str(), static_cast<int>(text.size()) + 1, &raw, &tail);
        StmtPtr stmt(raw);
        if (rc != SQLITE_OK) {
            std::string message = sqlite3_errmsg(c.db);
            if (message.rfind("no such table: ", 0) == 0) {
                int r = mount(c, table_of(message));
                if (r != kOk) return r;
                continue;
            }
            // A mount SQLite refused (two fields of one name) is looked at again: its file may have changed since.
            bool changed = false;
            for (const std::string& id : st.identifiers)
                if (c.mounts.count(id) && !check_mount(c, id, changed)) return engine().error;
            if (changed) continue;
            if (use_rowid) {
                use_rowid = false;
                continue;
            }
            engine().native = rc;
            return set_error(kErrSql, message);
        }
        if (!stmt) return set_error(kErrSql, "The statement is empty");
        if (tail && std::strspn(tail, " \t\r\n;") != std::strlen(tail))
            return set_error(kErrSql, "Only one statement can be run at a time");

        std::set<std::string> names(c.touched.begin(), c.touched.end());
        for (const std::string& id : st.identifiers)
            if (c.mounts.count(id)) names.insert(id);
        bool changed = false;
        for (const std::string& name : names)
            if (!check_mount(c, name, changed)) return engine().error;
        if (changed) continue;
        out.begun = rows_now(c, names);

        int ncols = sqlite3_column_count(stmt.get());
        int shown = use_rowid ? ncols - 1 : ncols;
        std::set<std::string> sources;
        for (const std::string& n : c.touched)
            if (c.mounts.count(n)) sources.insert(n);
        if (use_rowid && sources.size() == 1) {
            out.table = c.mounts[*sources.begin()].table;
            out.numbers_held = DbfTable::NumbersHeld(out.table);
            out.layout_version = out.table->layout_version();
        } else {
            use_rowid = false;
        }
        out.columns.assign(static_cast<std::size_t>(std::max(shown, 0)), ResultColumn{});
        for (int i = 0; i < shown; ++i) {
            ResultColumn& col = out.columns[i];
            const char* name = sqlite3_column_name(stmt.get(), i);
            col.name = name ? name : "";
            const char* tname = sqlite3_column_table_name(stmt.get(), i);
            const char* oname = sqlite3_column_origin_name(stmt.get(), i);
            if (tname && oname) {
                auto m = c.mounts.find(upper(tname));
                if (m != c.mounts.end()) {
                    int f = m->second.table->field_index(oname);
                    if (f >= 0) {
                        const DbfField& field = m->second.table->fields()[f];
                        col.type = field.numeric() ? kTypeNumeric : kTypeChar;
                        col.width = field.width;
                        if (field.numeric()) col.decimals = field.decimals;
                        if (out.table && m->second.table == out.table) col.field = f;
                    }
                }
            }
        }

        // Only a cursor that gives columns of its table as stored can put values through them: it notes each record
        // it gives, whole, for its writes to find it still so. A list of values computed from them keeps nothing
        // per row (a year of runs), and writes by its numbers only while the file was not read anew since.
        out.keeps_hashes = use_rowid && std::any_of(out.columns.begin(), out.columns.end(), [](const ResultColumn& col) { return col.field >= 0; });
        if (out.table) {
            out.rows_file_reads = out.table->file_reads();
            out.writes_here_begun = out.table->writes_here();
        }
        c.slot.truncated = false;
        if (ncols > 0 && sqlite3_stmt_readonly(stmt.get())) {
            // The same query on tables unchanged since it was last read whole: its rows again.
            std::optional<ReadSet> read_set = c.repeatable ? read_set_of(c, text, names, st.identifiers) : std::nullopt;
            if (read_set && read_set->tables.size() == 1) {
                const std::shared_ptr<DbfTable> table = read_set->tables[0].first.lock();
                read_set->growth = st.growth;
                read_set->rows = table->record_count();
                read_set->layout_version = table->layout_version();
                read_set->fields = c.slot.fields_read_of(table.get());
            }
            if (read_set && c.kept->answer(*read_set, out)) return kOk;
            if (read_set && grow_answer(c, stmt.get(), shown, use_rowid, *read_set, out)) return kOk;
            out.read_set = std::move(read_set);
            // A query: its first row is read now, so what fails before it fails the statement (a sort
            // reads every row here); the rest as it is fetched.
            out.live = std::move(stmt);
            out.rows = ResultRows(static_cast<std::size_t>(std::max(shown, 0)));
            out.live_columns = ncols;
            out.live_shown = shown;
            out.live_rowid = use_rowid;
            for (const std::string& name : names)
                if (auto m = c.mounts.find(name); m != c.mounts.end()) out.sources.push_back(m->second);
            read_live_row(out);
            if (out.late_error != 0) {
                out.live.reset();
                return set_error(out.late_error, out.late_message);
            }
            if (!out.live) read_live_rest(out);
            return kOk;
        }
        int step;
        out.rows = ResultRows(static_cast<std::size_t>(std::max(shown, 0)));
        const ExpectedAppends expected(c, st);
        const StatementStep step_of(&c.slot, out.begun, nullptr, out.keeps_hashes ? out.table.get() : nullptr,
                                    out.keeps_hashes ? &out.record_numbers.hashes() : nullptr);
        while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            Value* row = out.rows.append();
            for (int i = 0; i < shown; ++i) row[i] = column_value(stmt.get(), i);
            if (use_rowid) out.record_numbers.push_back(sqlite3_column_int64(stmt.get(), ncols - 1));
        }
        // Rows read from a table another program changed meanwhile: the statement runs again on it as it is now.
        std::vector<Mount> read;
        for (const std::string& name : names)
            if (auto m = c.mounts.find(name); m != c.mounts.end()) read.push_back(m->second);
        const DbfTable* faulted = read_fault_of(read);
        std::string flush_error;
        for (const std::string& name : names) {
            auto m = c.mounts.find(name);
            if (step == SQLITE_DONE && !faulted && m != c.mounts.end() && !m->second.table->flush(flush_error)) break;
        }
        // A statement that failed leaves every file it wrote as it was before it.
        if (faulted && faulted->read_fault() != DbfTable::ReadFault::changed) flush_error = faulted->read_fault_message();
        const bool failed = step != SQLITE_DONE || !flush_error.empty() || faulted;
        bool run_again = faulted && flush_error.empty();
        std::string undo_error, keep_error;
        for (const std::string& name : names) {
            auto m = c.mounts.find(name);
            if (m == c.mounts.end()) continue;
            DbfTable& table = *m->second.table;
            if (!failed) {
                std::string why;
                if (!table.keep_changes(why) && keep_error.empty()) keep_error = why;
                continue;
            }
            if (!table.undo_changes(undo_error)) run_again = false;
            if (table.changed_by_other()) {
                table.forget_change_by_other();
                run_again = undo_error.empty();
            }
        }
        // Another program changed a table after this statement read it, before its first write: it runs
        // again on what the file holds now.
        if (run_again) {
            out.record_numbers.clear();
            continue;
        }
        if (!keep_error.empty()) {
            engine().native = step;
            return set_error(kErrFile, keep_error);
        }
        if (!undo_error.empty()) {
            engine().native = step;
            return set_error(kErrFile, (flush_error.empty() ? std::string(sqlite3_errmsg(c.db)) : flush_error) + ". " + undo_error + ".");
        }
        if (c.slot.truncated) engine().warning = 1;
        // A table that could not be read stopped the statement: that is the file's error, not the statement's.
        if (step != SQLITE_DONE && flush_error.empty()) {
            std::string message = sqlite3_errmsg(c.db);
            engine().native = step;
            return set_error(message.rfind("Value out of range", 0) == 0 ? kErrValue : kErrSql, message);
        }
        if (!flush_error.empty()) return set_error(kErrFile, flush_error);
        out.modified = ncols == 0 ? sqlite3_changes(c.db) : static_cast<long>(out.rows.size());
        for (std::size_t i = 0; i < out.columns.size(); ++i)
            if (out.columns[i].type == 0) out.columns[i].type = column_type_of(out.rows, i, out.columns[i].width);
        return kOk;
    }
    return set_error(kErrSql, "The table files kept changing while the statement was prepared");
}

}  // namespace

bool read_live_row(Statement& s)
{
    if (!s.live) return false;
    sqlite3_stmt* stmt = s.live.get();
    const int step = step_live(s);
    if (step == SQLITE_ROW) {
        const int shown = s.live_shown;
        Value* row = s.rows.append();
        for (int i = 0; i < shown; ++i) row[i] = column_value(stmt, i);
        if (s.live_rowid) s.record_numbers.push_back(sqlite3_column_int64(stmt, s.live_columns - 1));
        // Of the file as its rows so far were read (or read again and found the same).
        if (s.table) s.rows_file_reads = s.table->file_reads();
        return true;
    }
    s.sorted = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_SORT, 0) > 0;
    if (step != SQLITE_DONE && s.late_error == 0) {
        const std::string message = sqlite3_errmsg(sqlite3_db_handle(stmt));
        s.late_error = message.rfind("Value out of range", 0) == 0 ? kErrValue : kErrSql;
        s.late_message = message;
    }
    s.live.reset();
    read_live_rest(s);
    return false;
}

void read_live_rest(Statement& s)
{
    while (s.live && read_live_row(s)) {
    }
    s.modified = static_cast<long>(s.rows.size());
    for (std::size_t i = 0; i < s.columns.size(); ++i)
        if (s.columns[i].type == 0) s.columns[i].type = column_type_of(s.rows, i, s.columns[i].width);
    if (s.read_set && s.late_error == 0) {
        if (Connection* c = find_connection(s.connection)) c->kept->keep(std::move(*s.read_set), s);
    }
    s.read_set.reset();
}

void read_live_queries()
{
    for (auto& [handle, s] : engine().statements)
        if (s->live) read_live_rest(*s);
}

std::vector<std::pair<const DbfTable*, int>> rows_now(const Connection& c, const std::set<std::string>& names)
{
    std::vector<std::pair<const DbfTable*, int>> rows;
    for (const std::string& name : names)
        if (auto m = c.mounts.find(name); m != c.mounts.end()) rows.emplace_back(m->second.table.get(), m->second.table->record_count());
    return rows;
}

void read_live_queries_before_append(const DbfTable& table)
{
    for (auto& [handle, s] : engine().statements) {
        if (!s->live) continue;
        const bool reads_it = std::any_of(s->sources.begin(), s->sources.end(),
                                          [&](const Mount& m) { return m.table.get() == &table; });
        // A join still is: it looks its inner table up again for each outer row, and should the append's check
        // read the file anew (another program wrote it), those look-ups would mix in the new file.
        if (reads_it && s->sources.size() > 1) read_live_rest(*s);
    }
}

void note_append_to_live_queries(const DbfTable& table, int row)
{
    for (auto& [handle, s] : engine().statements) {
        if (!s->live) continue;
        if (std::any_of(s->sources.begin(), s->sources.end(), [&](const Mount& m) { return m.table.get() == &table; }))
            s->appended_after.emplace_back(&table, row);
    }
}

namespace {

int create_table(Connection& c, const StatementText& st)
{
    if (!st.error.empty()) return set_error(kErrSql, st.error);
    const std::string file = st.table + ".DBF";
    if (c.names.find(c.directory, file)) return set_error(kTableExists, "Table " + st.table + " already exists");
    std::string error;
    std::shared_ptr<DbfTable> made;
    if (!c.names.add(c.directory, file,
                     [&] { return DbfTable::create(vsys::path_join(c.directory, file), st.columns, error, &made); }))
        return set_error(kErrFile, error);
    // A new table is there to be written: the statement that found it missing runs again next.
    if ((made ? mount_table(c, st.table, made) : mount(c, st.table)) != kOk) clear_error();
    return kOk;
}

// DROP TABLE takes the table's name away from the connection and leaves its file alone; the next
// statement that names it mounts the file again.
int drop_table(Connection& c, const StatementText& st, Statement& out)
{
    if (c.mounts.count(st.table)) {
        unmount(c, st.table);
    } else if (!st.if_exists) {
        if (!c.names.find(c.directory, st.table + ".DBF")) return set_error(kErrNoTable, "Table " + st.table + " does not exist");
        std::string error;
        if (!DbfTable::open(*c.names.find(c.directory, st.table + ".DBF"), error)) return set_error(kErrFile, error);
    }
    out.modified = sqlite3_changes(c.db);
    return kOk;
}

int pack_table(Connection& c, const StatementText& st)
{
    if (!st.error.empty()) return set_error(kErrSql, st.error);
    auto path = c.names.find(c.directory, st.table + ".DBF");
    if (!path) return set_error(kErrNoTable, "Table " + st.table + " does not exist");
    std::string error;
    if (!DbfTable::pack(*path, error)) return set_error(kErrFile, error);
    return kOk;
}

}  // namespace

}  // namespace vsql

using namespace vsql;

int qeLibInit()
{
    std::lock_guard lock(engine().mutex);
    clear_error();
    return start_sqlite() ? kOk : set_error(kErrNotSupported, "The SQL engine cannot start");
}

int qeLibTerm()
{
    std::lock_guard lock(engine().mutex);
    clear_error();
    engine().statements.clear();
    engine().connections.clear();
    return kOk;
}

int qeConnect(const char* connect_string)
{
    std::lock_guard lock(engine().mutex);
    clear_error();
    if (!connect_string) return set_error(kErrConnect, "No connect string");
    std::string directory;
    bool has_db = false;
    std::string text = connect_string;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        std::size_t eq = part.find('=');
        if (eq != std::string::npos && upper(trim(part.substr(0, eq))) == "DB") {
            directory = trim(part.substr(eq + 1));
            has_db = true;
        }
        start = end + 1;
    }
    if (!has_db) return set_error(kErrConnect, "The connect string names no database directory (DB=)");
    auto resolved = resolve_directory(directory);
    if (!resolved) return set_error(kErrConnect, "The database directory " + directory + " does not exist");
    int handle = free_handle(engine().connections);
    if (handle == 0) return set_error(kErrTooMany, "Too many open connections");
    auto c = std::make_unique<Connection>();
    c->handle = handle;
    c->directory = resolved->directory;
    c->held = std::move(resolved->held);
    std::string error;
    if (!open_database(*c, error)) return set_error(kErrConnect, error);
    engine().connections[handle] = std::move(c);
    return handle;
}

int qeDisconnect(int hdbc)
{
    std::lock_guard lock(engine().mutex);
    clear_error();
    auto it = engine().connections.find(hdbc);
    if (it == engine().connections.end()) return set_error(kErrBadHandle, "Invalid connection handle");
    // Its queries keep their rows after it closes.
    read_live_queries();
    engine().connections.erase(it);
    vsys::give_back_heap();
    return kOk;
}

int qeSetDB(int hdbc, const char* directory)
{
    std::lock_guard lock(engine().mutex);
    clear_error();
    Connection* c = find_connection(hdbc);
    if (!c) return set_error(kErrBadHandle, "Invalid connection handle");
    read_live_queries();
    auto resolved = resolve_directory(directory ? directory : "");
    if (!resolved) return set_error(kErrConnect, "The database directory does not exist");
    c->directory = resolved->directory;
    c->held = std::move(resolved->held);
    std::string error;
    if (!open_database(*c, error)) return set_error(kErrConnect, error);
    return kOk;
}

int qeExecSQL(int hdbc, const char* sql)
{
    std::lock_guard lock(engine().mutex);
    clear_error();
    engine().warning = 0;
    Connection* c = find_connection(hdbc);
    if (!c) {
        set_error(kErrBadHandle, "Invalid connection handle");
        return 0;
    }
    if (!sql) {
        set_error(kErrSql, "No statement");
        return 0;
    }
    // A query still being read must not see what this statement changes, nor files it reads again.
    read_live_queries();
    StatementText st = read_statement(sql);
    auto s = std::make_unique<Statement>();
    s->connection = hdbc;
    int r = kOk;
    switch (st.kind) {
    case StatementText::Kind::create_table: r = create_table(*c, st); break;
    case StatementText::Kind::pack: r = pack_table(*c, st); break;
    case StatementText::Kind::drop_table: r = drop_table(*c, st, *s); break;
    default: r = run_sqlite(*c, st, *s); break;
    }
    if (r != kOk) return 0;
    return store_statement(std::move(s));
}

int qeEndSQL(int hstmt)
{
    std::lock_guard lock(engine().mutex);
    clear_error();
    auto it = engine().statements.find(hstmt);
    if (it == engine().statements.end()) return set_error(kErrBadHandle, "Invalid statement handle");
    // Rows a kept answer still holds are not let go.
    const std::size_t cells = it->second->rows.shared() ? 0 : it->second->rows.size() * it->second->rows.width();
    engine().statements.erase(it);
    // What a large result let go, or the statements of the moment used, goes back to the system.
    if (cells > kLargeResultCells || engine().statements.empty()) vsys::give_back_heap();
    return kOk;
}

int qeErr()
{
    std::lock_guard lock(engine().mutex);
    return engine().error;
}

const char* qeErrMsg()
{
    std::lock_guard lock(engine().mutex);
    return engine().message.c_str();
}

int qeWarning()
{
    std::lock_guard lock(engine().mutex);
    return engine().warning;
}

int qeDBErr()
{
    std::lock_guard lock(engine().mutex);
    return engine().native;
}

int qeBeginTran(int)
{
    std::lock_guard lock(engine().mutex);
    return set_error(kErrNotSupported, "Transactions are not supported on dBase tables");
}

int qeCommit(int)
{
    std::lock_guard lock(engine().mutex);
    return set_error(kErrNotSupported, "Transactions are not supported on dBase tables");
}

int qeRollback(int)
{
    std::lock_guard lock(engine().mutex);
    return set_error(kErrNotSupported, "Transactions are not supported on dBase tables");
}
