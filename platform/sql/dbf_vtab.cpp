// Virtual-table callbacks: scans, keyed look-ups and key order through the table's field indexes, and row writes.
#include "platform/sql/dbf_vtab.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vsql {
namespace {

struct DbfVtab {
    sqlite3_vtab base{};
    std::shared_ptr<DbfTable> table;
    MountSlot* slot = nullptr;
};

// idxNum: the field of an equality look-up + 1 in the low bits, or the numeric
// field whose order the rows come in + 1 in the bits above, and its direction.
constexpr int kOrderShift = 12;
constexpr int kFieldMask = (1 << kOrderShift) - 1;
constexpr int kDescending = 1 << 24;

struct DbfCursor {
    sqlite3_vtab_cursor base{};
    std::vector<int> rows;  // candidates of a keyed look-up
    DbfTable::RowOrder order;  // or every row in key order (from its end when `backward`)
    bool backward = false;
    bool keyed = false;
    // Or the rows of one group of equal first keys at a time (DbfTable::next_group), in `rows`.
    std::vector<DbfTable::OrderKey> group_keys;
    int next_group = 0;
    // Plain scans and scans of a whole order stream their records; look-ups and groups keep the blocks they read.
    DbfTable::ScanBuffer scan;
    std::size_t end = 0;    // a scan stops at the rows there were when it began
    std::vector<int> appended_after;  // and never gives these (MountSlot::appended_after), ascending
    std::size_t at = 0;     // position in rows, or the row number of a scan
    int row = -1;
};

DbfVtab* vt(sqlite3_vtab* p) { return reinterpret_cast<DbfVtab*>(p); }
DbfCursor* cur(sqlite3_vtab_cursor* p) { return reinterpret_cast<DbfCursor*>(p); }

std::string quote_name(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// What a module registered for one table carries.
struct MountAux {
    std::shared_ptr<DbfTable> table;
    MountSlot* slot = nullptr;
};

int x_create(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char** err)
{
    auto* mount = static_cast<MountAux*>(aux);
    if (!mount || !mount->table) {
        *err = sqlite3_mprintf("no table to mount");
        return SQLITE_ERROR;
    }
    std::string decl = "CREATE TABLE x(";
    const auto& fields = mount->table->fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) decl += ", ";
        decl += quote_name(fields[i].name);
        decl += fields[i].numeric() ? " NUMERIC" : " TEXT COLLATE RTRIM";
    }
    if (fields.empty()) decl += "\"_NONE_\" TEXT";
    decl += ")";
    int rc = sqlite3_declare_vtab(db, decl.c_str());
    if (rc != SQLITE_OK) {
        *err = sqlite3_mprintf("%s", sqlite3_errmsg(db));
        return rc;
    }
    auto* v = new DbfVtab;
    v->table = mount->table;
    v->slot = mount->slot;
    *out = &v->base;
    return SQLITE_OK;
}

int x_disconnect(sqlite3_vtab* p)
{
    delete vt(p);
    return SQLITE_OK;
}

// The columns of the ORDER BY, when the table can give its rows in that order: "f,d;f,d". SQLite asks
// only for columns compared by their own collation (RTRIM for text).
std::string order_spec(const DbfTable& t, const sqlite3_index_info* info)
{
    std::string spec;
    for (int i = 0; i < info->nOrderBy; ++i) {
        const auto& o = info->aOrderBy[i];
        if (o.iColumn < 0 || o.iColumn >= static_cast<int>(t.fields().size())) return {};
        spec += std::to_string(o.iColumn) + (o.desc ? ",1;" : ",0;");
    }
    return spec;
}

bool numeric_order(const DbfTable& t, const sqlite3_index_info* info)
{
    for (int i = 0; i < info->nOrderBy; ++i)
        if (!t.fields()[info->aOrderBy[i].iColumn].numeric()) return false;
    return true;
}

// A plan that leaves the ORDER BY asked of this table to a sort: each row it gives is sorted afterwards.
// SQLite counts no sort for a join of virtual tables, so the plan counts it; without it a join would
// rather sort every row than read them in order and stop after the few the caller fetches.
double unsorted_penalty(const sqlite3_index_info* info, double rows_given, double table_rows)
{
    return info->nOrderBy > 0 ? rows_given * std::log2(table_rows + 1) : 0.0;
}

// The fields the statement reads of the table, whatever the plan: in its result, conditions, order and groups.
void note_fields_read(const DbfVtab& v, const sqlite3_index_info* info)
{
    if (!v.slot) return;
    auto& read = v.slot->fields_read;
    auto at = std::find_if(read.begin(), read.end(), [&](const auto& entry) { return entry.first == v.table.get(); });
    if (at == read.end()) read.emplace_back(v.table.get(), info->colUsed);
    else at->second |= info->colUsed;
}

int x_best_index(sqlite3_vtab* p, sqlite3_index_info* info)
{
    DbfTable& t = *vt(p)->table;
    note_fields_read(*vt(p), info);
    double rows = static_cast<double>(t.record_count()) + 1;
    // Of the equalities, the one expected to match fewest rows: from the field's index when there is
    // one (how many rows a key has on average), else a guess: a number is a key (a run number), a
    // text is shared by a few rows.
    int chosen = -1;
    double chosen_rows = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0 || c.iColumn >= static_cast<int>(t.fields().size()))
            continue;
        const double guess = t.fields()[c.iColumn].numeric() ? 1.0 : 10.0;
        std::optional<double> known = t.rows_per_key(c.iColumn);
        if (!known) known = t.sampled_rows_per_key(c.iColumn);
        const double matches = std::min(known.value_or(guess), rows);
        if (chosen < 0 || matches < chosen_rows) {
            chosen = i;
            chosen_rows = matches;
        }
    }
    if (chosen >= 0) {
        info->aConstraintUsage[chosen].argvIndex = 1;
        info->aConstraintUsage[chosen].omit = 0;  // SQLite checks the value again
        info->idxNum = info->aConstraint[chosen].iColumn + 1;
        // The rows it finds, each read straight from its record number, and a binary search in memory.
        info->estimatedCost = 0.5 * chosen_rows + 0.05 * std::log2(rows) + unsorted_penalty(info, chosen_rows, rows);
        info->estimatedRows = static_cast<sqlite3_int64>(std::max(1.0, std::ceil(chosen_rows)));
        return SQLITE_OK;
    }
    // A scan reads every row once, in record order.
    info->idxNum = 0;
    info->estimatedCost = rows;
    info->estimatedRows = static_cast<sqlite3_int64>(rows);
    // One numeric column to order by (MAX and MIN of it ask the same): the
    // rows come in the order of the field's index, without a sort. Such a scan
    // hands out its first rows at once and the caller may stop there, which
    // the planner cannot know: it counts half a plain scan.
    const auto numeric_column = [&](int column) {
        return column >= 0 && column < static_cast<int>(t.fields().size()) && t.fields()[column].numeric();
    };
    if (info->nOrderBy == 1 && numeric_column(info->aOrderBy[0].iColumn)) {
        const auto& o = info->aOrderBy[0];
        info->idxNum = ((o.iColumn + 1) << kOrderShift) | (o.desc ? kDescending : 0);
        info->orderByConsumed = 1;
        info->estimatedCost = rows / 2 + 1;
    } else if (info->nOrderBy > 0 && !order_spec(t, info).empty() && (numeric_order(t, info) || sqlite3_vtab_distinct(info) != 2)) {
        // Several columns, or text: rows equal in all come in record order, as a sort of a scan leaves them.
        // A DISTINCT with the same ORDER BY then only compares each row with the one before instead of
        // sorting them all. (A DISTINCT without ORDER BY asks for an order too; its rows keep the order they
        // are met in.)
        info->idxStr = sqlite3_mprintf("%s", order_spec(t, info).c_str());
        info->needToFreeIdxStr = 1;
        info->orderByConsumed = 1;
        info->estimatedCost = rows / 2 + 1;
    }
    if (!info->orderByConsumed) info->estimatedCost += unsorted_penalty(info, rows, rows);
    return SQLITE_OK;
}

int x_open(sqlite3_vtab*, sqlite3_vtab_cursor** out)
{
    auto* c = new DbfCursor;
    *out = &c->base;
    return SQLITE_OK;
}

int x_close(sqlite3_vtab_cursor* p)
{
    delete cur(p);
    return SQLITE_OK;
}

// Not one of the statement's rows: appended by this program after it began, or deleted.
bool passed_over(DbfCursor* c, const DbfTable& t, int row)
{
    if (!c->appended_after.empty() && row >= c->appended_after.front() &&
        std::binary_search(c->appended_after.begin(), c->appended_after.end(), row))
        return true;
    return t.scan_deleted(row, c->scan);
}

void settle(DbfCursor* c, DbfTable& t)
{
    // The rows there were when the statement began (`end`), of those the table still has.
    const int limit = static_cast<int>(std::min(c->end, static_cast<std::size_t>(t.record_count())));
    if (!c->group_keys.empty()) {
        for (;;) {
            // Rows added since the statement began are not in its groups, as a plain scan stops at its end.
            while (c->at < c->rows.size() && (c->rows[c->at] >= limit || passed_over(c, t, c->rows[c->at]))) ++c->at;
            if (c->at < c->rows.size()) {
                c->row = c->rows[c->at];
                return;
            }
            c->next_group = t.next_group(c->group_keys, c->next_group, static_cast<int>(c->end), c->rows);
            c->at = 0;
            if (c->rows.empty()) {
                c->row = -1;
                return;
            }
        }
    }
    if (c->order) {
        // Rows added since the statement began are not in its order, as a plain scan stops at its end.
        const std::vector<int>& order = *c->order;
        auto row_at = [&](std::size_t i) { return order[c->backward ? order.size() - 1 - i : i]; };
        while (c->at < order.size() && (row_at(c->at) >= limit || passed_over(c, t, row_at(c->at)))) ++c->at;
        c->row = c->at < order.size() ? row_at(c->at) : -1;
    } else if (c->keyed) {
        // Rows added since the statement began are not in its list, as a plain scan stops at its end.
        while (c->at < c->rows.size() && (c->rows[c->at] >= limit || passed_over(c, t, c->rows[c->at]))) ++c->at;
        c->row = c->at < c->rows.size() ? c->rows[c->at] : -1;
    } else {
        const std::size_t end = static_cast<std::size_t>(limit);
        while (c->at < end && passed_over(c, t, static_cast<int>(c->at))) ++c->at;
        c->row = c->at < end ? static_cast<int>(c->at) : -1;
    }
}

// The scan kept to the rows from `scan.from` on, in the order it reads them, and where they fall in it.
void only_new_rows(DbfCursor* c, GrowthScan& scan)
{
    using Place = GrowthScan::Place;
    ++scan.filters;
    const std::size_t from = static_cast<std::size_t>(std::max(scan.from, 0));
    Place place = Place::last;
    std::vector<int> fresh;
    if (c->order) {
        const std::vector<int>& order = *c->order;
        const std::size_t n = order.size();
        auto row_at = [&](std::size_t i) { return order[c->backward ? n - 1 - i : i]; };
        const std::size_t added = n > from ? n - from : 0;
        auto all_new = [&](std::size_t first) {
            for (std::size_t i = first; i < first + added; ++i)
                if (static_cast<std::size_t>(row_at(i)) < from) return false;
            return true;
        };
        place = all_new(n - added) ? Place::last : all_new(0) ? Place::first : Place::mixed;
        const std::size_t begin = place == Place::first ? 0 : place == Place::last ? n - added : 0;
        const std::size_t end = place == Place::mixed ? n : begin + added;
        for (std::size_t i = begin; i < end; ++i)
            if (static_cast<std::size_t>(row_at(i)) >= from) fresh.push_back(row_at(i));
        if (place == Place::mixed) {
            scan.order = c->order;
            scan.backward = c->backward;
        }
    } else if (c->keyed) {
        // A look-up's rows are in record order.
        for (int row : c->rows)
            if (static_cast<std::size_t>(row) >= from) fresh.push_back(row);
    } else {
        c->at = from;
        fresh.clear();
    }
    if (scan.place == Place::none) scan.place = place;
    else if (scan.place != place) scan.place = Place::mixed;
    if (c->order || c->keyed) {
        c->order.reset();
        c->backward = false;
        c->keyed = true;
        c->rows = std::move(fresh);
        c->at = 0;
    }
}

int x_filter(sqlite3_vtab_cursor* p, int idx_num, const char* idx_str, int argc, sqlite3_value** argv)
{
    DbfCursor* c = cur(p);
    DbfTable& t = *vt(p->pVtab)->table;
    c->at = 0;
    c->rows.clear();
    c->order.reset();
    c->backward = false;
    c->group_keys.clear();
    const int order_field = ((idx_num >> kOrderShift) & kFieldMask) - 1;
    c->keyed = (idx_num & kFieldMask) > 0 && argc > 0;
    MountSlot* slot = vt(p->pVtab)->slot;
    // Not a row appended since the statement began, whichever of its look-ups this is.
    c->end = static_cast<std::size_t>(slot ? slot->rows_for_lookup(t) : t.record_count());
    c->appended_after = slot ? slot->appended_after_of(t) : std::vector<int>();
    if (idx_str && *idx_str) {
        std::vector<DbfTable::OrderKey> keys;
        for (const char* at = idx_str; *at;) {
            char* end = nullptr;
            const long field = std::strtol(at, &end, 10);
            if (end == at || *end != ',' || field < 0 || field >= static_cast<long>(t.fields().size())) return SQLITE_ERROR;
            keys.push_back({static_cast<int>(field), end[1] == '1'});
            at = end + 2;
            if (*at == ';') ++at;
        }
        c->keyed = true;
        if (t.orders_by_groups(keys) && !(slot && slot->growth.table == &t)) {
            // The first rows come at once, the others only as far as the caller fetches.
            c->group_keys = std::move(keys);
            c->next_group = c->group_keys[0].descending ? static_cast<int>(c->end) : 0;
            c->scan = DbfTable::ScanBuffer(false);
            settle(c, t);
            return SQLITE_OK;
        }
        const DbfTable::KeyOrder order = t.rows_by_fields(keys);
        c->order = order.rows;
        c->backward = order.backward;
    } else if (order_field >= 0 && order_field < static_cast<int>(t.fields().size())) {
        c->keyed = true;
        c->order = t.rows_by_number(order_field);
        c->backward = (idx_num & kDescending) != 0;
    } else if (c->keyed) {
        int field = (idx_num & kFieldMask) - 1;
        sqlite3_value* v = argv[0];
        if (field < static_cast<int>(t.fields().size()) && sqlite3_value_type(v) != SQLITE_NULL) {
            if (t.fields()[field].numeric()) {
                int type = sqlite3_value_numeric_type(v);
                if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) t.lookup_number(field, sqlite3_value_double(v), c->rows);
            } else {
                const unsigned char* text = sqlite3_value_text(v);
                if (text) c->rows = t.lookup_text(field, reinterpret_cast<const char*>(text));
            }
        }
    }
    if (slot && slot->growth.table == &t) only_new_rows(c, slot->growth);
    if (c->keyed && !c->order) c->scan = DbfTable::ScanBuffer(false);
    settle(c, t);
    return SQLITE_OK;
}

int x_next(sqlite3_vtab_cursor* p)
{
    DbfCursor* c = cur(p);
    ++c->at;
    settle(c, *vt(p->pVtab)->table);
    return SQLITE_OK;
}

int x_eof(sqlite3_vtab_cursor* p) { return cur(p)->row < 0; }

int x_column(sqlite3_vtab_cursor* p, sqlite3_context* ctx, int column)
{
    DbfCursor* c = cur(p);
    DbfTable& t = *vt(p->pVtab)->table;
    if (c->row < 0 || column < 0 || column >= static_cast<int>(t.fields().size())) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    const DbfField& f = t.fields()[column];
    if (f.numeric()) {
        // From the field's index when it has one; without the text of a Value otherwise.
        double d = t.scan_number(column, c->row, c->scan);
        if (std::isnan(d)) sqlite3_result_null(ctx);
        else if (f.decimals == 0 && d == std::floor(d) && std::fabs(d) < 9.0e15) sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(d));
        else sqlite3_result_double(ctx, d);
        return SQLITE_OK;
    }
    if (!f.numeric()) {
        const char* p = t.scan_record(c->row, c->scan) + f.offset;
        if (std::memchr(p, '\0', static_cast<std::size_t>(f.width)) == nullptr) {
            sqlite3_result_text(ctx, p, f.width, SQLITE_TRANSIENT);
            return SQLITE_OK;
        }
    }
    Value v = t.value(c->row, column);
    if (auto* i = std::get_if<std::int64_t>(&v)) sqlite3_result_int64(ctx, *i);
    else if (auto* d = std::get_if<double>(&v)) sqlite3_result_double(ctx, *d);
    else if (auto* s = std::get_if<std::string>(&v))
        sqlite3_result_text(ctx, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else sqlite3_result_null(ctx);
    return SQLITE_OK;
}

int x_rowid(sqlite3_vtab_cursor* p, sqlite3_int64* rowid)
{
    DbfCursor* c = cur(p);
    *rowid = c->row;
    // A row its cursor may write by this number: the record as given, whole, for the write to find it still so.
    const MountSlot* slot = vt(p->pVtab)->slot;
    const DbfTable& t = *vt(p->pVtab)->table;
    if (slot && slot->hashes && slot->hashed == &t && c->row >= 0)
        slot->hashes->note(c->row, journal_hash(t.scan_record(c->row, c->scan), static_cast<std::size_t>(t.record_length())),
                           t.file_reads());
    return SQLITE_OK;
}

Value from_sqlite(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    case SQLITE_NULL: return {};
    default: {
        const unsigned char* t = sqlite3_value_text(v);
        return std::string(t ? reinterpret_cast<const char*>(t) : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
    }
    }
}

int fail(sqlite3_vtab* p, const std::string& message)
{
    sqlite3_free(p->zErrMsg);
    p->zErrMsg = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
}

int x_update(sqlite3_vtab* p, int argc, sqlite3_value** argv, sqlite3_int64* rowid)
{
    DbfVtab* v = vt(p);
    DbfTable& t = *v->table;
    std::string error;
    if (argc == 1) {
        if (!t.remove(static_cast<int>(sqlite3_value_int64(argv[0])), error)) return fail(p, error);
        return SQLITE_OK;
    }
    bool insert = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    std::string rec;
    int row = -1;
    if (insert) {
        rec = t.blank_record();
    } else {
        row = static_cast<int>(sqlite3_value_int64(argv[0]));
        if (sqlite3_value_type(argv[1]) != SQLITE_INTEGER || sqlite3_value_int64(argv[1]) != row)
            return fail(p, "record numbers cannot be changed");
        if (row < 0 || row >= t.record_count()) return fail(p, "no such record");
        rec.assign(t.record(row), t.record_length());
    }
    int nfields = static_cast<int>(t.fields().size());
    for (int f = 0; f < nfields && f + 2 < argc; ++f) {
        EncodeStatus s = t.encode(rec, f, from_sqlite(argv[f + 2]));
        if (s == EncodeStatus::out_of_range)
            return fail(p, "Value out of range for column " + t.fields()[f].name);
        if (s == EncodeStatus::truncated) v->slot->truncated = true;
    }
    if (insert) {
        if (!t.append(rec, row, error)) return fail(p, error);
        *rowid = row;
    } else if (!t.replace(row, rec, error)) {
        return fail(p, error);
    }
    return SQLITE_OK;
}

sqlite3_module make_module()
{
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = x_create;
    m.xConnect = x_create;
    m.xBestIndex = x_best_index;
    m.xDisconnect = x_disconnect;
    m.xDestroy = x_disconnect;  // dropping a mount never touches the file
    m.xOpen = x_open;
    m.xClose = x_close;
    m.xFilter = x_filter;
    m.xNext = x_next;
    m.xEof = x_eof;
    m.xColumn = x_column;
    m.xRowid = x_rowid;
    m.xUpdate = x_update;
    return m;
}

}  // namespace

std::optional<std::uint32_t> RecordHashes::of(std::int64_t record) const
{
    if (record < 0 || record > 0xFFFFFFFFll) return std::nullopt;
    const auto number = static_cast<std::uint32_t>(record);
    if (!sorted_) {
        std::stable_sort(noted_.begin(), noted_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        sorted_ = true;
    }
    auto after = std::upper_bound(noted_.begin(), noted_.end(), number, [](std::uint32_t r, const auto& n) { return r < n.first; });
    if (after == noted_.begin() || std::prev(after)->first != number) return std::nullopt;
    return std::prev(after)->second;
}

int MountSlot::rows_for_lookup(const DbfTable& table) const
{
    if (begun)
        for (const auto& [t, rows] : *begun)
            if (t == &table) return std::min(rows, table.record_count());
    return table.record_count();
}

std::vector<int> MountSlot::appended_after_of(const DbfTable& table) const
{
    std::vector<int> rows;
    if (appended_after)
        for (const auto& [t, row] : *appended_after)
            if (t == &table) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::uint64_t MountSlot::fields_read_of(const DbfTable* table) const
{
    auto at = std::find_if(fields_read.begin(), fields_read.end(), [&](const auto& entry) { return entry.first == table; });
    return at == fields_read.end() ? DbfTable::kEveryField : at->second;
}

int mount_dbf_table(sqlite3* db, const std::string& name, std::shared_ptr<DbfTable> table, MountSlot* slot)
{
    static const sqlite3_module module = make_module();
    auto* aux = new MountAux{std::move(table), slot};
    // SQLite frees the carried table with the module: when it is replaced, dropped or the database closed.
    return sqlite3_create_module_v2(db, name.c_str(), &module, aux, [](void* p) { delete static_cast<MountAux*>(p); });
}

void unmount_dbf_table(sqlite3* db, const std::string& name)
{
    sqlite3_create_module_v2(db, name.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace vsql
