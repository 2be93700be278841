// Look-ups of rows by a field's value, through the field indexes kept for them.
#include "platform/sql/dbf_table.h"

#include "platform/sql/dbf_numbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>

#include "platform/sys/atomic_file.h"
#include "platform/sys/clock.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

namespace vsql {

// Finds the rows equal to key by binary search over the file itself, reading only the probed rows.
// lookup_number calls it only for a field known ascending, where equal values lie together. Each
// value read is kept in the index's probed map, so later searches reuse it. Rows are appended only
// when both bounds were found; it returns false, with rows untouched, when a probed row gives no
// number.
bool DbfTable::probe_lookup(int field, double key, std::vector<int>& rows)
{
    // The first row not below the key, then the first row above it.
    auto bound = [&](bool above, int& out) {
        // A half-open range over all rows: with values 1, 2, 2, 3 and key 2, the first search ends
        // at row 1 and the second at row 3, giving rows 1 and 2.
        int lo = 0, hi = count_;
        auto& probed = indexes_[field]->probed;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            auto seen = probed.find(mid);
            const std::optional<double> v = seen != probed.end() ? std::optional<double>(seen->second) : probe_number(field, mid);
            if (!v) return false;
            if (seen == probed.end()) probed.emplace(mid, *v);
            // number_before puts empty fields (NaN) first, where an ascending field holds them; a
            // NaN key never gets here, since lookup_number returns before.
            if (above ? !number_before(key, *v) : number_before(*v, key)) lo = mid + 1;
            else hi = mid;
        }
        out = lo;
        return true;
    };
    int first = 0, last = 0;
    if (!bound(false, first) || !bound(true, last)) return false;
    for (int r = first; r < last; ++r) rows.push_back(r);
    return true;
}

// Parses the field of every row once into a column of doubles, with empty or unreadable fields as
// NaN. For a numeric field it also records whether the column is ascending (blanks first allowed)
// and lets write_order_note store that.
DbfTable::FieldIndex& DbfTable::numbers_of(int field)
{
    auto& index = indexes_[field];
    if (!index) index = std::make_unique<FieldIndex>();
    if (!index->numbers_ready) {
        // One pass over the field alone: the records themselves are not kept.
        const DbfField& f = fields_[field];
        index->numbers.resize(static_cast<std::size_t>(count_));
        for_each_block([&](int first, int rows, const char* data) {
            for (int i = 0; i < rows; ++i)
                index->numbers[static_cast<std::size_t>(first + i)] = field_number(data + static_cast<std::size_t>(i) * record_length_, f);
        });
        index->numbers_ready = true;
        if (f.numeric()) {
            ascending_[field] = std::is_sorted(index->numbers.begin(), index->numbers.end(), number_before);
            write_order_note(false);
        }
    }
    return *index;
}

std::optional<double> DbfTable::rows_per_key(int field) const
{
    if (field < 0 || static_cast<std::size_t>(field) >= indexes_.size() || !indexes_[field]) return std::nullopt;
    const FieldIndex& index = *indexes_[field];
    if (index.order_ready && index.distinct > 0) return static_cast<double>(index.order->size()) / static_cast<double>(index.distinct);
    if (index.texts && !index.texts->empty()) return static_cast<double>(count_) / static_cast<double>(index.texts->size());
    return std::nullopt;
}

// Parses the record itself until the field has been parsed more than max(count_, 1024) times, then
// builds the whole column: with 500 rows, the 1025th call reads the field of every row.
double DbfTable::key_number(int field, int row)
{
    auto& index = indexes_[field];
    if (!index) index = std::make_unique<FieldIndex>();
    if (!index->numbers_ready && ++index->parses > std::max(count_, 1024)) numbers_of(field);
    if (index->numbers_ready && static_cast<std::size_t>(row) < index->numbers.size()) return index->numbers[row];
    return field_number(record(row), fields_[field]);
}

// A field known ascending is probed in the file for its first 1024 look-ups; otherwise the column
// is built, the first look-up scans it, and the second builds the sorted order that later ones
// search by halves. A NaN key matches nothing, since empty fields are NaN.
void DbfTable::lookup_number(int field, double key, std::vector<int>& rows)
{
    rows.clear();
    if (std::isnan(key)) return;
    auto& known = indexes_[field];
    if (!known) known = std::make_unique<FieldIndex>();
    // A field known ascending is searched in the file for its first look-ups; a join that keeps looking
    // up reads it whole.
    // (A search costs a score of small reads: a thousand cost about what reading a year of runs' field does.)
    constexpr int kProbedLookups = 1024;
    if (!known->numbers_ready && known_ascending(field) && known->probes < kProbedLookups) {
        ++known->probes;
        if (probe_lookup(field, key, rows)) return;
        rows.clear();
    }
    FieldIndex& index = numbers_of(field);
    const std::vector<double>& numbers = index.numbers;
    // The first look-up scans the field's numbers; from the second on they are kept sorted.
    if (!index.order_ready && ++index.lookups >= 2) rows_by_number(field);
    if (index.order_ready) {
        // The comparator is called with the key on either side, so the type of its first argument
        // tells which one is the row number.
        auto [from, to] = std::equal_range(index.order->begin(), index.order->end(), key,
                                           [&](auto a, auto b) {
                                               if constexpr (std::is_same_v<decltype(a), double>)
                                                   return number_before(a, numbers[b]);
                                               else
                                                   return number_before(numbers[a], b);
                                           });
        rows.assign(from, to);
        // Rows come back in record-number order, as the scan below gives them.
        std::sort(rows.begin(), rows.end());
        return;
    }
    for (std::size_t r = 0; r < numbers.size(); ++r)
        if (numbers[r] == key) rows.push_back(static_cast<int>(r));
}

// Builds once a map from each row's trimmed text to its rows in record order, then answers from
// it. The key is trimmed of trailing blanks too, so "ab  " finds the rows holding "ab"; an unknown
// key gives an empty list.
std::vector<int> DbfTable::lookup_text(int field, const std::string& key)
{
    auto& index = indexes_[field];
    if (!index) index = std::make_unique<FieldIndex>();
    if (!index->texts) {
        const DbfField& f = fields_[field];
        auto texts = std::make_unique<std::unordered_map<std::string, std::vector<int>>>();
        texts->reserve(static_cast<std::size_t>(count_));
        for_each_block([&](int first, int rows, const char* data) {
            for (int i = 0; i < rows; ++i)
                (*texts)[text_key(data + static_cast<std::size_t>(i) * record_length_, f)].push_back(first + i);
        });
        index->texts = std::move(texts);
    }
    auto it = index->texts->find(rtrim_blanks(key));
    return it == index->texts->end() ? std::vector<int>() : it->second;
}

}  // namespace vsql
