// Whether the rows of a table file read before keep their record numbers in the file read now.
#include "platform/sql/dbf_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/sql/table_journal.h"
#include "platform/sys/file.h"

namespace vsql {

namespace {

// Records compared a chunk of about this many bytes at a time.
constexpr std::uint64_t kCompareBytes = 64 * 1024;

// Whether every one of `rows` records of `record` bytes is the same in both files. Unknown when the file now could not
// be read (it is read again); no when the one before could not: its rows may never be read again (a stale handle on a
// share another machine put another file on, a bad block), and unknown would keep the table from every statement.
DbfTable::NumbersKept same_records(int before, std::uint64_t before_header, int after, std::uint64_t after_header,
                                   std::uint64_t rows, std::uint64_t record, const std::string& path)
{
    using Kept = DbfTable::NumbersKept;
    const std::uint64_t total = rows * record;
    const std::uint64_t chunk = std::max<std::uint64_t>(record, kCompareBytes / record * record);
    std::string was(static_cast<std::size_t>(std::min(total, chunk)), '\0'), is(was.size(), '\0');
    for (std::uint64_t done = 0; done < total;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(total - done, was.size()));
        const long got_was = vsys::read_at(before, was.data(), n, before_header + done, path);
        if (got_was < 0) return Kept::no;
        const long got_is = vsys::read_at(after, is.data(), n, after_header + done, path);
        if (got_is < 0) return Kept::unknown;
        if (got_was != static_cast<long>(n) || got_is != static_cast<long>(n) || std::memcmp(was.data(), is.data(), n) != 0)
            return Kept::no;
        done += n;
    }
    return Kept::yes;
}

}  // namespace

DbfTable::NumbersKept DbfTable::records_kept(int before, std::uint64_t before_header, std::uint64_t before_record, int rows,
                                             std::vector<std::unique_ptr<char[]>>& held, bool compare)
{
    if (count_ < rows) return NumbersKept::no;
    if (rows <= 0) return NumbersKept::yes;
    const std::uint64_t record = static_cast<std::uint64_t>(record_length_);
    if (before < 0 || record == 0 || before_record != record) return NumbersKept::no;
    struct stat was {}, is {};
    // The file before that cannot be looked at again counts as another (as in same_records).
    if (::fstat(before, &was) != 0) return NumbersKept::no;
    if (::fstat(reader_.fd(), &is) != 0) return NumbersKept::unknown;
    // With no statement writing by the numbers, nothing is read to tell: the same file keeps them (a plan's sample of
    // it stands), another does not.
    if (was.st_dev == is.st_dev && was.st_ino == is.st_ino) {
        if (before_header != static_cast<std::uint64_t>(header_length_)) return NumbersKept::no;
        return compare ? held_rows_in_place(rows, held) : NumbersKept::yes;
    }
    if (!compare) return NumbersKept::no;
    // Another file in its place (a Pack, a copy, a restore): its numbers are those of the rows read only when it holds
    // every one of them as it was.
    return same_records(before, before_header, reader_.fd(), static_cast<std::uint64_t>(header_length_),
                        static_cast<std::uint64_t>(rows), record, path_);
}

DbfTable::NumbersKept DbfTable::held_rows_in_place(int rows, std::vector<std::unique_ptr<char[]>>& held)
{
    // Only what memory holds of the file as it was can be compared: the rows statements read through it. The blocks
    // of the file now are read here, where they would be read next anyway, and kept.
    const std::size_t record = static_cast<std::size_t>(record_length_);
    const std::size_t block_bytes = block_rows_ * record;
    std::vector<int> changed;
    std::size_t compared = 0;
    for (std::size_t block = 0; block < held.size() && block * block_rows_ < static_cast<std::size_t>(rows); ++block) {
        if (!held[block]) continue;
        const std::size_t first = block * block_rows_;
        const std::size_t now_rows = std::min(block_rows_, static_cast<std::size_t>(count_) - first);
        std::unique_ptr<char[]> data(new char[block_bytes]);
        const std::size_t want = now_rows * record;
        const std::uint64_t at = static_cast<std::uint64_t>(header_length_) + first * record;
        const long got = vsys::read_at(reader_.fd(), data.get(), want, at, path_);
        if (got < 0) return NumbersKept::unknown;
        if (got != static_cast<long>(want)) return NumbersKept::no;
        const std::size_t old_rows = std::min(block_rows_, static_cast<std::size_t>(rows) - first);
        for (std::size_t r = 0; r < old_rows; ++r)
            if (std::memcmp(held[block].get() + r * record, data.get() + r * record, record) != 0)
                changed.push_back(static_cast<int>(first + r));
        compared += old_rows;
        if (block >= blocks_.size()) blocks_.resize(block + 1);
        blocks_[block] = std::move(data);
    }
    if (changed.empty()) return NumbersKept::yes;
    // Nothing of the file as it was is left where it was: another file's contents were written over it.
    if (changed.size() == compared && compared >= 2) return NumbersKept::no;
    // A row found, as it was, at another number among the rows that changed (or were added): rows moved, as a copy
    // of a packed or older table over the file moves them. A row changed in place keeps its number: each cursor
    // checks its own row.
    const auto held_row = [&](int row) {
        return held[static_cast<std::size_t>(row) / block_rows_].get() + (static_cast<std::size_t>(row) % block_rows_) * record;
    };
    const auto now_row = [&](std::size_t row) { return blocks_[row / block_rows_].get() + (row % block_rows_) * record; };
    std::unordered_multimap<std::uint64_t, std::size_t> now_by_hash;
    for (int row : changed) now_by_hash.emplace(journal_hash(now_row(static_cast<std::size_t>(row)), record), static_cast<std::size_t>(row));
    for (std::size_t block = 0; block < blocks_.size(); ++block) {
        if (!blocks_[block] || block >= held.size() || !held[block]) continue;
        const std::size_t first = block * block_rows_;
        for (std::size_t row = std::max(first, static_cast<std::size_t>(rows)); row < std::min(first + block_rows_, static_cast<std::size_t>(count_)); ++row)
            now_by_hash.emplace(journal_hash(now_row(row), record), row);
    }
    for (int row : changed) {
        const char* was = held_row(row);
        const auto [from, to] = now_by_hash.equal_range(journal_hash(was, record));
        for (auto it = from; it != to; ++it)
            if (it->second != static_cast<std::size_t>(row) && std::memcmp(now_row(it->second), was, record) == 0) return NumbersKept::no;
    }
    return NumbersKept::yes;
}

}  // namespace vsql
