// The orders of a table's rows by one or several fields, built once and kept in step as rows are appended.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "platform/sql/dbf_numbers.h"
#include "platform/sql/dbf_table.h"
#include "platform/sys/format.h"

namespace vsql {
namespace {

// The text of a field as the RTRIM collation compares it: NULs read as blanks, trailing blanks ignored.
std::string_view trimmed_text(const char* rec, const DbfField& f, char* scratch)
{
    std::memcpy(scratch, rec + f.offset, static_cast<std::size_t>(f.width));
    std::replace(scratch, scratch + f.width, '\0', ' ');
    std::size_t n = static_cast<std::size_t>(f.width);
    while (n > 0 && scratch[n - 1] == ' ') --n;
    return {scratch, n};
}

std::string order_name(const std::vector<DbfTable::OrderKey>& keys)
{
    std::string name;
    for (const DbfTable::OrderKey& k : keys) name += vsys::strprintf("%d%c", k.field, k.descending ? 'd' : 'a');
    return name;
}

// A text field of every row as SQLite's RTRIM collation compares it: its bytes with NULs read as
// blanks (as the column gives them), trailing blanks ignored.
class TextKeys {
public:
    TextKeys(std::size_t rows, int width) : width_(static_cast<std::size_t>(width)), bytes_(rows * width_), lengths_(rows) {}
    void set(std::size_t row, const char* text)
    {
        char* out = bytes_.data() + row * width_;
        std::memcpy(out, text, width_);
        std::replace(out, out + width_, '\0', ' ');
        std::size_t n = width_;
        while (n > 0 && out[n - 1] == ' ') --n;
        lengths_[row] = static_cast<std::uint8_t>(n);
    }
    std::string_view at(int row) const
    {
        return {bytes_.data() + static_cast<std::size_t>(row) * width_, lengths_[static_cast<std::size_t>(row)]};
    }
    int compare(int a, int b) const
    {
        const std::size_t na = lengths_[static_cast<std::size_t>(a)], nb = lengths_[static_cast<std::size_t>(b)];
        const int c = std::memcmp(bytes_.data() + static_cast<std::size_t>(a) * width_,
                                  bytes_.data() + static_cast<std::size_t>(b) * width_, std::min(na, nb));
        return c != 0 ? c : (na < nb ? -1 : na > nb ? 1 : 0);
    }

private:
    std::size_t width_;
    std::vector<char> bytes_;
    std::vector<std::uint8_t> lengths_;  // a dBase field is at most 255 bytes wide
};

// Rows in the order of a text field that holds few values (systems, processes): each value's rows in record
// order, the values sorted. False, leaving `order` alone, when the field holds many.
bool by_few_texts(const TextKeys& text, bool descending, std::vector<int>& order)
{
    constexpr std::size_t kFew = 256;
    std::unordered_map<std::string_view, std::vector<int>> rows_of;
    for (int row : order) {
        auto [it, fresh] = rows_of.try_emplace(text.at(row));
        if (fresh && rows_of.size() > kFew) return false;
        it->second.push_back(row);
    }
    std::vector<std::string_view> values;
    for (const auto& [value, rows] : rows_of) values.push_back(value);
    // As the RTRIM collation compares: bytes, then the shorter first (trailing blanks are gone already).
    std::sort(values.begin(), values.end());
    if (descending) std::reverse(values.begin(), values.end());
    std::size_t at = 0;
    for (std::string_view value : values)
        for (int row : rows_of[value]) order[at++] = row;
    return true;
}

}  // namespace

DbfTable::RowOrder DbfTable::rows_by_number(int field)
{
    FieldIndex& index = numbers_of(field);
    if (!index.order_ready) {
        const std::vector<double>& numbers = index.numbers;
        auto order = std::make_shared<std::vector<int>>(numbers.size());
        std::iota(order->begin(), order->end(), 0);
        // Run tables are mostly written in key order already.
        if (!std::is_sorted(numbers.begin(), numbers.end(), number_before))
            std::stable_sort(order->begin(), order->end(), [&](int a, int b) { return number_before(numbers[a], numbers[b]); });
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < order->size(); ++i)
            if (i == 0 || number_before(numbers[(*order)[i - 1]], numbers[(*order)[i]])) ++distinct;
        index.order = std::move(order);
        index.distinct = distinct;
        index.order_ready = true;
    }
    return index.order;
}

DbfTable::KeyOrder DbfTable::keep_order(const std::string& name, std::vector<OrderKey> keys, std::shared_ptr<std::vector<int>> rows)
{
    MultiOrder kept;
    // Newest first is the usual asking: kept from the other end, a new row goes last.
    kept.backward = keys[0].descending;
    if (kept.backward) {
        std::reverse(rows->begin(), rows->end());
        for (OrderKey& k : keys) k.descending = !k.descending;
    }
    kept.keys = std::move(keys);
    kept.rows = std::move(rows);
    multi_orders_[name] = kept;
    return {kept.rows, kept.backward};
}

DbfTable::KeyOrder DbfTable::rows_by_numbers(const std::vector<OrderKey>& keys, const std::string& name)
{
    std::vector<const std::vector<double>*> columns;
    for (const OrderKey& k : keys) columns.push_back(&numbers_of(k.field).numbers);
    // From the first key's order, which is mostly there already: only runs of equal first keys are sorted.
    auto order = std::make_shared<std::vector<int>>(*rows_by_number(keys[0].field));
    const std::vector<double>& first = *columns[0];
    if (keys[0].descending) {
        // Descending, with equal keys still in record order.
        std::reverse(order->begin(), order->end());
        for (auto run = order->begin(); run != order->end();) {
            auto end = run + 1;
            while (end != order->end() && !number_before(first[*end], first[*run]) && !number_before(first[*run], first[*end])) ++end;
            std::reverse(run, end);
            run = end;
        }
    }
    auto rest_before = [&](int a, int b) {
        for (std::size_t k = 1; k < keys.size(); ++k) {
            const double x = (*columns[k])[a], y = (*columns[k])[b];
            if (number_before(x, y)) return !keys[k].descending;
            if (number_before(y, x)) return keys[k].descending;
        }
        return false;
    };
    for (auto run = order->begin(); run != order->end();) {
        auto end = run + 1;
        while (end != order->end() && !number_before(first[*end], first[*run]) && !number_before(first[*run], first[*end])) ++end;
        if (end - run > 1) std::stable_sort(run, end, rest_before);
        run = end;
    }
    return keep_order(name, keys, std::move(order));
}

DbfTable::KeyOrder DbfTable::rows_by_fields(const std::vector<OrderKey>& keys)
{
    if (keys.size() == 1 && fields_[keys[0].field].numeric() && !keys[0].descending) return {rows_by_number(keys[0].field), false};
    const std::string name = order_name(keys);
    auto found = multi_orders_.find(name);
    if (found != multi_orders_.end()) return {found->second.rows, found->second.backward};
    if (std::all_of(keys.begin(), keys.end(), [&](const OrderKey& k) { return fields_[k.field].numeric(); }))
        return rows_by_numbers(keys, name);
    const std::size_t rows = static_cast<std::size_t>(count_);
    std::vector<const std::vector<double>*> numbers(keys.size(), nullptr);
    std::vector<std::unique_ptr<TextKeys>> texts(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const DbfField& f = fields_[keys[k].field];
        if (f.numeric()) numbers[k] = &numbers_of(keys[k].field).numbers;
        else texts[k] = std::make_unique<TextKeys>(rows, f.width);
    }
    // One pass over the file for every text field (a date and a time): the records themselves are not kept.
    if (std::any_of(texts.begin(), texts.end(), [](const auto& text) { return text != nullptr; }))
        for_each_block([&](int first, int n, const char* data) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (!texts[k]) continue;
                const int offset = fields_[keys[k].field].offset;
                for (int i = 0; i < n; ++i)
                    texts[k]->set(static_cast<std::size_t>(first + i), data + static_cast<std::size_t>(i) * record_length_ + offset);
            }
        });
    // Below 0: row a comes before row b in the asked order.
    auto compare = [&](int a, int b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            int c = 0;
            if (texts[k]) {
                c = texts[k]->compare(a, b);
            } else {
                const double x = (*numbers[k])[static_cast<std::size_t>(a)], y = (*numbers[k])[static_cast<std::size_t>(b)];
                c = number_before(x, y) ? -1 : number_before(y, x) ? 1 : 0;
            }
            if (c != 0) return keys[k].descending ? -c : c;
        }
        return 0;
    };
    auto order = std::make_shared<std::vector<int>>(rows);
    std::iota(order->begin(), order->end(), 0);
    // Run tables are written in time order: asked in it, or newest first, the order is there already.
    bool forward = true, backward = true;
    for (int r = 0; r + 1 < count_ && (forward || backward); ++r) {
        const int c = compare(r, r + 1);
        if (c > 0) forward = false;
        if (c < 0) backward = false;
    }
    if (!forward && backward) {
        // From the end, with rows of equal keys still in record order.
        std::reverse(order->begin(), order->end());
        for (auto run = order->begin(); run != order->end();) {
            auto end = run + 1;
            while (end != order->end() && compare(*run, *end) == 0) ++end;
            std::reverse(run, end);
            run = end;
        }
    } else if (!forward && !(keys.size() == 1 && texts[0] && by_few_texts(*texts[0], keys[0].descending, *order))) {
        std::stable_sort(order->begin(), order->end(), [&](int a, int b) { return compare(a, b) < 0; });
    }
    return keep_order(name, keys, std::move(order));
}

bool DbfTable::orders_by_groups(const std::vector<OrderKey>& keys) const
{
    return !keys.empty() && fields_[keys[0].field].numeric() && known_ascending(keys[0].field) && !multi_orders_.count(order_name(keys));
}

int DbfTable::next_group(const std::vector<OrderKey>& keys, int bound, int end, std::vector<int>& rows)
{
    rows.clear();
    const int field = keys[0].field;
    const bool descending = keys[0].descending;
    int first = 0, last = 0;  // the group's rows, [first, last)
    if (descending) {
        if (bound <= 0) return 0;
        last = std::min(bound, end);
        first = last - 1;
        const double key = key_number(field, first);
        while (first > 0 && !number_before(key_number(field, first - 1), key)) --first;
    } else {
        if (bound >= end) return end;
        first = bound;
        last = first + 1;
        const double key = key_number(field, first);
        while (last < end && !number_before(key, key_number(field, last))) ++last;
    }
    for (int r = first; r < last; ++r) rows.push_back(r);
    if (keys.size() > 1) {
        const std::vector<OrderKey> rest(keys.begin() + 1, keys.end());
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return compare_rows(rest, a, b) < 0; });
    }
    return descending ? first : last;
}

int DbfTable::compare_rows(const std::vector<OrderKey>& keys, int a, int b)
{
    for (const OrderKey& k : keys) {
        const DbfField& f = fields_[k.field];
        int c = 0;
        if (f.numeric()) {
            const double x = key_number(k.field, a), y = key_number(k.field, b);
            c = number_before(x, y) ? -1 : number_before(y, x) ? 1 : 0;
        } else {
            char left[256], right[256];
            const std::string_view x = trimmed_text(record(a), f, left), y = trimmed_text(record(b), f, right);
            c = x.compare(y);
            c = c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        if (c != 0) return k.descending ? -c : c;
    }
    return 0;
}

void DbfTable::extend_orders(int row)
{
    for (auto& entry : multi_orders_) {
        // (A named reference, not a structured binding: clang 14, which builds the fuzz targets, cannot capture one.)
        MultiOrder& kept = entry.second;
        // Scans still holding the order keep theirs.
        if (kept.rows.use_count() > 1) kept.rows = std::make_shared<std::vector<int>>(*kept.rows);
        std::vector<int>& rows = *kept.rows;
        // The new row has the highest record number: among equal keys it goes last in record order, which
        // is first in an order kept from its other end.
        auto after_new = [&](int other) {
            const int c = compare_rows(kept.keys, other, row);
            return kept.backward ? c >= 0 : c > 0;
        };
        if (rows.empty() || !after_new(rows.back())) {
            rows.push_back(row);
            continue;
        }
        // Elsewhere: in its place, found by halves (the rows after it are those that sort after it).
        auto at = std::partition_point(rows.begin(), rows.end(), [&](int other) { return !after_new(other); });
        rows.insert(at, row);
    }
}

void DbfTable::drop_orders_on(int field)
{
    for (auto it = multi_orders_.begin(); it != multi_orders_.end();) {
        const auto& keys = it->second.keys;
        const bool uses = std::any_of(keys.begin(), keys.end(), [&](const OrderKey& k) { return k.field == field; });
        it = uses ? multi_orders_.erase(it) : std::next(it);
    }
}

}  // namespace vsql
