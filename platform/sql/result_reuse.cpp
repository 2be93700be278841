// A query asked again on unchanged tables (the batch selection's lists of a year of runs, each time the dialog
// opens) costs what copying its rows costs, not a scan and sort of every run.
#include "platform/sql/result_reuse.h"

#include <algorithm>
#include <array>
#include <strings.h>

namespace vsql {
namespace {

// Enough for a decade of runs in the largest list, a small part of what such a table holds in memory.
constexpr std::size_t kMaxCells = 2'000'000;
constexpr std::size_t kMaxResults = 16;

}  // namespace

bool ReadSet::current() const
{
    return std::all_of(tables.begin(), tables.end(), [](const auto& entry) {
        const std::shared_ptr<DbfTable> table = entry.first.lock();
        return table && table->data_version() == entry.second;
    });
}

bool repeatable_function(const char* name)
{
    // SQLite's own functions that read nothing but their arguments; LIKE and GLOB are called as functions too.
    static constexpr std::array<const char*, 32> kNames = {
        "abs",   "avg",    "char",   "coalesce", "count", "format", "glob",      "group_concat", "hex",   "ifnull", "iif",
        "instr", "length", "like",   "lower",    "ltrim", "max",    "min",       "nullif",       "printf", "quote", "replace",
        "round", "rtrim",  "substr", "substring", "sum",  "total",  "trim",      "typeof",       "unicode", "upper"};
    if (!name) return false;
    return std::any_of(kNames.begin(), kNames.end(), [&](const char* n) { return strcasecmp(name, n) == 0; });
}

std::optional<ReadSet> read_set_of(const Connection& c, const std::string& sql, const std::set<std::string>& names,
                                   const std::vector<std::string>& identifiers)
{
    ReadSet out;
    out.sql = sql;
    for (const std::string& name : c.touched) {
        if (c.mounts.count(name)) continue;
        // SQLite reads its own schema as it connects a table; a statement that names it is not repeated.
        const bool schema = name == "SQLITE_MASTER" || name == "SQLITE_SCHEMA";
        if (!schema || std::find(identifiers.begin(), identifiers.end(), name) != identifiers.end()) return std::nullopt;
    }
    for (const std::string& name : names) {
        auto m = c.mounts.find(name);
        if (m != c.mounts.end()) out.tables.emplace_back(m->second.table, m->second.table->data_version());
    }
    return out;
}

bool KeptResults::answer(const ReadSet& read_set, Statement& out)
{
    auto at = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.read_set.sql == read_set.sql; });
    if (at == kept_.end()) return false;
    // The same tables, each at the version it was read at.
    const bool same = at->read_set.current() && at->read_set.tables.size() == read_set.tables.size() &&
                      std::equal(read_set.tables.begin(), read_set.tables.end(), at->read_set.tables.begin(),
                                 [](const auto& a, const auto& b) {
                                     return a.second == b.second && a.first.lock() == b.first.lock();
                                 });
    if (!same) {
        drop(at);
        return false;
    }
    out.columns = at->columns;
    out.rows = at->rows;
    out.record_numbers = at->record_numbers;
    out.table = at->table.lock();
    out.layout_version = at->layout_version;
    out.modified = static_cast<long>(out.rows.size());
    if (at != kept_.begin()) {
        Kept moved = std::move(*at);
        kept_.erase(at);
        kept_.push_front(std::move(moved));
    }
    return true;
}

void KeptResults::keep(ReadSet read_set, const Statement& s)
{
    // Rows of tables changed since, and older rows of the same text, are of no more use.
    for (auto at = kept_.begin(); at != kept_.end();)
        at = at->read_set.sql == read_set.sql || !at->read_set.current() ? drop(at) : std::next(at);
    const std::size_t cells = std::max<std::size_t>(1, s.rows.size() * std::max<std::size_t>(1, s.rows.width()));
    if (cells > kMaxCells || !read_set.current()) return;
    kept_.push_front(Kept{std::move(read_set), s.columns, s.rows, s.record_numbers, s.table, s.layout_version, cells});
    cells_ += cells;
    while (kept_.size() > kMaxResults || cells_ > kMaxCells) drop(std::prev(kept_.end()));
}

std::deque<KeptResults::Kept>::iterator KeptResults::drop(std::deque<Kept>::iterator at)
{
    cells_ -= at->cells;
    return kept_.erase(at);
}

}  // namespace vsql
