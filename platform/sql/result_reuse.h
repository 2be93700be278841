// Rows of finished queries kept per connection and given again to the same statement while the tables it read are unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sql/engine_state.h"

namespace vsql {

// SQL functions whose result depends on their arguments alone: a query calling only these gives the same
// rows again from the same tables.
bool repeatable_function(const char* name);

// The read set of a query on connection `c` that names `identifiers`, when each table it reads is one of the
// connection's tables; none otherwise (a table SQLite keeps itself).
std::optional<ReadSet> read_set_of(const Connection& c, const std::string& sql, const std::set<std::string>& names,
                                   const std::vector<std::string>& identifiers);

// How many answers were grown by the rows appended since they were kept, in this process (tests: which way a
// query was answered).
std::uint64_t grown_answers();
// How many were answered from kept rows as they were.
std::uint64_t kept_answers();

class KeptResults {
public:
    // Fills `out` with the rows kept for the read set, as the query read them; false when none are kept
    // or a table changed since (but in fields of its rows the query does not read).
    bool answer(const ReadSet& read_set, Statement& out);
    // Keeps the rows of `s`, read whole, for its read set, unless a table changed while it was read.
    void keep(ReadSet read_set, const Statement& s);

    // The table and the first of its rows that the kept answer to the same query lacks, when that table only
    // had rows appended since (and fields the query does not read changed) and the answer may grow by them.
    struct GrowthBase {
        std::shared_ptr<DbfTable> table;
        int from = 0;
    };
    std::optional<GrowthBase> growth_base(const ReadSet& read_set) const;
    // The kept answer grown by `fresh`, the query's rows from the new rows alone (`seen` says where those
    // lie in the table's order, `sorted` that SQLite sorted them itself), into `out`; false, leaving `out`,
    // when they cannot be joined to it.
    bool grow(const ReadSet& read_set, const Statement& fresh, const GrowthScan& seen, bool sorted, Statement& out);

private:
    struct Kept {
        ReadSet read_set;
        std::vector<ResultColumn> columns;
        ResultRows rows;
        RecordNumbers record_numbers;
        std::weak_ptr<DbfTable> table;  // of positioned writes; one of the read set's, never kept alive by this
        std::uint64_t layout_version = 0;
        std::size_t cells = 0;
        bool sorted = false;
    };
    std::deque<Kept> kept_;  // the most recently used first
    std::size_t cells_ = 0;
    std::deque<Kept>::iterator drop(std::deque<Kept>::iterator at);  // the one after
};

}  // namespace vsql
