// A query asked again on unchanged tables (the batch selection's lists of a year of runs, each time the dialog
// opens) costs what copying its rows costs, not a scan and sort of every run.
#include "platform/sql/result_reuse.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace vsql {
namespace {

// Enough for a decade of runs in the largest list, a small part of what such a table holds in memory.
constexpr std::size_t kMaxCells = 2'000'000;
// A recorded wafer asks a few dozen small look-ups (settings, limits) of its own: the lists of the batch selection
// must outlast them.
constexpr std::size_t kMaxResults = 64;

std::atomic<std::uint64_t> g_grown{0};
std::atomic<std::uint64_t> g_given{0};

}  // namespace

std::uint64_t grown_answers() { return g_grown.load(); }
std::uint64_t kept_answers() { return g_given.load(); }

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

namespace {

// How the one table of a kept answer changed since it was read.
enum class Since {
    unchanged,
    unread_fields,  // in place, only in fields the query does not read
    appended,       // rows appended, and perhaps fields the query does not read changed in place
    changed,        // otherwise, or a query of several tables changed at all
};

Since since_read(const ReadSet& kept)
{
    if (kept.current()) return Since::unchanged;
    if (kept.tables.size() != 1) return Since::changed;
    const std::shared_ptr<DbfTable> table = kept.tables[0].first.lock();
    if (!table || table->layout_version() != kept.layout_version ||
        !table->only_grew_since(kept.tables[0].second, kept.rows, kept.fields))
        return Since::changed;
    return table->record_count() == kept.rows ? Since::unread_fields : Since::appended;
}

// Whether the kept rows are the query's answer on its tables as they are now. One changed only in fields the query
// does not read is taken as read now: its edits are not looked through again, nor lost when the table forgets them.
bool still_answers(ReadSet& kept)
{
    switch (since_read(kept)) {
    case Since::unchanged: return true;
    case Since::unread_fields:
        if (const std::shared_ptr<DbfTable> table = kept.tables[0].first.lock()) kept.tables[0].second = table->data_version();
        return true;
    default: return false;
    }
}

}  // namespace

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
    // Records changed since in fields the query does not read are not as it read them.
    const bool as_read = at->read_set.current();
    // The same tables, unchanged since or changed only in fields the query does not read.
    const bool same = at->read_set.tables.size() == read_set.tables.size() &&
                      std::equal(read_set.tables.begin(), read_set.tables.end(), at->read_set.tables.begin(),
                                 [](const auto& a, const auto& b) { return a.first.lock() == b.first.lock(); }) &&
                      still_answers(at->read_set);
    if (!same) {
        // An answer that may grow by appended rows stays for grow(); the next keep() replaces it in any case.
        if (read_set.growth == StatementText::Growth::none) drop(at);
        return false;
    }
    out.columns = at->columns;
    out.rows = at->rows;
    if (!as_read) at->record_numbers.forget_hashes();
    out.record_numbers = at->record_numbers;
    out.table = at->table.lock();
    out.numbers_held = DbfTable::NumbersHeld(out.table);
    out.layout_version = at->layout_version;
    out.modified = static_cast<long>(out.rows.size());
    ++g_given;
    if (at != kept_.begin()) {
        Kept moved = std::move(*at);
        kept_.erase(at);
        kept_.push_front(std::move(moved));
    }
    return true;
}

void KeptResults::keep(ReadSet read_set, const Statement& s)
{
    // Rows of tables changed since in what their queries read (unless they may grow by the rows appended), and
    // older rows of the same text, are of no more use.
    for (auto at = kept_.begin(); at != kept_.end();) {
        const bool stale = at->read_set.growth == StatementText::Growth::none && !still_answers(at->read_set);
        at = at->read_set.sql == read_set.sql || stale ? drop(at) : std::next(at);
    }
    const std::size_t cells = std::max<std::size_t>(1, s.rows.size() * std::max<std::size_t>(1, s.rows.width()));
    if (cells > kMaxCells || !read_set.current()) return;
    kept_.push_front(Kept{std::move(read_set), s.columns, s.rows, s.record_numbers, s.table, s.layout_version, cells, s.sorted});
    cells_ += cells;
    while (kept_.size() > kMaxResults || cells_ > kMaxCells) drop(std::prev(kept_.end()));
}

std::optional<KeptResults::GrowthBase> KeptResults::growth_base(const ReadSet& read_set) const
{
    auto at = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.read_set.sql == read_set.sql; });
    if (at == kept_.end() || read_set.growth == StatementText::Growth::none || at->read_set.growth != read_set.growth ||
        read_set.tables.size() != 1 || at->read_set.tables.size() != 1)
        return std::nullopt;
    std::shared_ptr<DbfTable> table = at->read_set.tables[0].first.lock();
    if (!table || table != read_set.tables[0].first.lock()) return std::nullopt;
    // Rows SQLite sorted itself may hold rows of equal keys in another order than the table gives them.
    if (at->sorted && read_set.growth == StatementText::Growth::rows) return std::nullopt;
    if (table->layout_version() != at->read_set.layout_version ||
        !table->only_grew_since(at->read_set.tables[0].second, at->read_set.rows, at->read_set.fields))
        return std::nullopt;
    return GrowthBase{table, at->read_set.rows};
}

namespace {

// The same value, to the bit: a value that only compares equal (0 and -0) could be the one SQLite gives.
bool same_value(const Value& a, const Value& b)
{
    if (a.index() != b.index()) return false;
    if (auto* x = std::get_if<double>(&a)) return std::memcmp(x, &std::get<double>(b), sizeof(double)) == 0;
    return a == b;
}

bool holds_row(const ResultRows& rows, const Value* row)
{
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Value* kept = rows.row(r);
        if (std::equal(kept, kept + rows.width(), row, same_value)) return true;
    }
    return false;
}

// Where each new row goes among the kept ones, from the place of its record in the table's whole order: how many
// kept rows come before it. False when the record numbers do not follow that order (never expected).
bool places_among(const std::vector<std::int64_t>& kept, const std::vector<std::int64_t>& fresh, const std::vector<int>& order,
                  bool backward, std::vector<std::size_t>& before)
{
    const std::size_t n = order.size();
    constexpr std::uint32_t kNowhere = UINT32_MAX;
    if (n >= kNowhere) return false;
    std::vector<std::uint32_t> place(n, kNowhere);
    for (std::size_t i = 0; i < n; ++i) {
        const int row = order[i];
        if (row < 0 || static_cast<std::size_t>(row) >= n) return false;
        place[static_cast<std::size_t>(row)] = static_cast<std::uint32_t>(backward ? n - 1 - i : i);
    }
    auto place_of = [&](std::int64_t row) {
        return row >= 0 && static_cast<std::uint64_t>(row) < n ? place[static_cast<std::size_t>(row)] : kNowhere;
    };
    auto ascending = [&](const std::vector<std::int64_t>& rows) {
        std::uint32_t previous = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::uint32_t p = place_of(rows[i]);
            if (p == kNowhere || (i > 0 && p <= previous)) return false;
            previous = p;
        }
        return true;
    };
    if (!ascending(kept) || !ascending(fresh)) return false;
    before.clear();
    before.reserve(fresh.size());
    std::size_t j = 0;
    for (std::int64_t row : fresh) {
        const std::uint32_t p = place_of(row);
        while (j < kept.size() && place_of(kept[j]) < p) ++j;
        before.push_back(j);
    }
    return true;
}

// `fresh` put among `kept`, the k-th after the first places[k] of them: as the rows, a few in place, many into a new list.
void merge_numbers(RecordNumbers& kept, const RecordNumbers& fresh, const std::vector<std::size_t>& places)
{
    if (places.size() <= 64) {
        std::vector<std::int64_t>& numbers = kept.edit();
        for (std::size_t k = places.size(); k-- > 0;)
            numbers.insert(numbers.begin() + static_cast<std::ptrdiff_t>(places[k]), fresh[k]);
        return;
    }
    const std::vector<std::int64_t>& old = kept.all();
    std::vector<std::int64_t> numbers;
    numbers.reserve(old.size() + fresh.size());
    std::size_t mine = 0;
    for (std::size_t k = 0; k < places.size(); ++k) {
        numbers.insert(numbers.end(), old.begin() + static_cast<std::ptrdiff_t>(mine), old.begin() + static_cast<std::ptrdiff_t>(places[k]));
        mine = places[k];
        numbers.push_back(fresh[k]);
    }
    numbers.insert(numbers.end(), old.begin() + static_cast<std::ptrdiff_t>(mine), old.end());
    kept.assign(std::move(numbers));
}

}  // namespace

bool KeptResults::grow(const ReadSet& read_set, const Statement& fresh, const GrowthScan& seen, bool sorted, Statement& out)
{
    auto at = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.read_set.sql == read_set.sql; });
    if (at == kept_.end() || fresh.rows.width() != at->rows.width()) return false;
    using Place = GrowthScan::Place;
    // The kept records are as read unless changed since in fields the query does not read.
    const std::shared_ptr<DbfTable> table = at->read_set.tables.size() == 1 ? at->read_set.tables[0].first.lock() : nullptr;
    if (!table || !table->only_grew_since(at->read_set.tables[0].second, at->read_set.rows)) at->record_numbers.forget_hashes();
    if (read_set.growth == StatementText::Growth::distinct_values) {
        // Values met before change nothing: each keeps its one row and its place.
        for (std::size_t r = 0; r < fresh.rows.size(); ++r)
            if (!holds_row(at->rows, fresh.rows.row(r))) return false;
        out.rows = at->rows;
        out.record_numbers = at->record_numbers;
    } else {
        // Rows of the new rows alone, in the order the table gives them: all before or all after the others, or
        // among them, each where its record falls in the table's order.
        if (seen.filters > 1 || sorted || fresh.record_numbers.size() != (at->record_numbers.empty() ? 0 : fresh.rows.size()))
            return false;
        const bool among = seen.place == Place::mixed && fresh.rows.size() > 0;
        std::vector<std::size_t> places;
        if (among && (!seen.order || at->record_numbers.empty() ||
                      !places_among(at->record_numbers.all(), fresh.record_numbers.all(), *seen.order, seen.backward, places)))
            return false;
        const bool before = seen.place == Place::first;
        Kept taken = std::move(*at);
        drop(at);
        if (among) {
            taken.rows.merge(fresh.rows, places);
            merge_numbers(taken.record_numbers, fresh.record_numbers, places);
        } else {
            taken.rows.join(fresh.rows, before);
            if (!fresh.record_numbers.empty()) {
                std::vector<std::int64_t>& numbers = taken.record_numbers.edit();
                const std::vector<std::int64_t>& added = fresh.record_numbers.all();
                numbers.insert(before ? numbers.begin() : numbers.end(), added.begin(), added.end());
            }
        }
        taken.record_numbers.add_hashes(fresh.record_numbers);
        out.rows = std::move(taken.rows);
        out.record_numbers = std::move(taken.record_numbers);
    }
    out.modified = static_cast<long>(out.rows.size());
    ++g_grown;
    return true;
}

std::deque<KeptResults::Kept>::iterator KeptResults::drop(std::deque<Kept>::iterator at)
{
    cells_ -= at->cells;
    return kept_.erase(at);
}

}  // namespace vsql
