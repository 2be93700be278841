// The blocks of records read so far, and reads of the file that keep none.
#include "platform/sql/dbf_table.h"

#include "platform/sql/dbf_load.h"
#include "platform/sql/dbf_numbers.h"
#include "platform/sql/table_version.h"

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
#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

namespace vsql {

bool DbfTable::begin_read(HeldLock& reading, bool guess) const
{
    if (read_fault_ != ReadFault::none) return false;
    // This program's statement holds the file: what it reads is what it wrote.
    if (lock_.held()) return true;
    if (!reading.take(reader_.fd(), LockKind::shared, guess ? 0.0 : statement_lock_wait(), path_)) {
        if (!guess) read_fault_ = ReadFault::busy;
        return false;
    }
    // Another program wrote since the rows in memory were read: a record read now could belong to a later version
    // than the rest of what the statement read. Only the file held counts: one put under its name since is the
    // next statement's, and this one reads on in the file it started on.
    const std::optional<FileSignature> held = open_file_signature(reader_.fd());
    if (!held || !(*held == signature_) ||
        (times_may_hide_change(signature_, signature_seen_ns_) && read_change_count(path_) != stamp_)) {
        reading.release();
        if (!guess) read_fault_ = ReadFault::changed;
        return false;
    }
    return true;
}

std::string DbfTable::read_fault_message() const
{
    if (read_fault_ == ReadFault::busy) return "The table file " + path_ + " is being written by another program";
    if (read_fault_ == ReadFault::unreadable) return "The table file " + path_ + " cannot be read";
    return "The table file " + path_ + " was changed by another program while the statement read it";
}

namespace {

// Rows of a block past `got` bytes read as deleted ones.
void blank_rows_after(char* data, std::size_t got, std::size_t rows, int record_length)
{
    for (std::size_t row = got / static_cast<std::size_t>(record_length); row < rows; ++row) {
        char* rec = data + row * static_cast<std::size_t>(record_length);
        std::memset(rec, ' ', static_cast<std::size_t>(record_length));
        rec[0] = '*';
    }
}

}  // namespace

void DbfTable::read_records(char* into, std::int64_t first, std::int64_t rows, std::int64_t fill, bool held) const
{
    const std::size_t want = static_cast<std::size_t>(std::max<std::int64_t>(rows, 0)) * static_cast<std::size_t>(record_length_);
    const std::uint64_t at = static_cast<std::uint64_t>(header_length_) + static_cast<std::uint64_t>(first) * static_cast<std::uint64_t>(record_length_);
    long got = held && want > 0 ? vsys::read_at(reader_.fd(), into, want, at, path_) : 0;
    // A file shorter than it was is another program's doing; a read that failed is no end of the table, and the
    // statement does not go on as if its rows were not there.
    if (got < 0) {
        if (read_fault_ == ReadFault::none) read_fault_ = ReadFault::unreadable;
        got = 0;
    }
    blank_rows_after(into, static_cast<std::size_t>(got), static_cast<std::size_t>(std::max<std::int64_t>(fill, 0)), record_length_);
}

std::optional<double> DbfTable::probe_number(int field, int row) const
{
    const std::size_t block = static_cast<std::size_t>(row) / block_rows_;
    const DbfField& f = fields_[field];
    if ((block < blocks_.size() && blocks_[block]) || row >= readable_rows_) return field_number(record(row), f);
    char bytes[256];
    const std::uint64_t at = static_cast<std::uint64_t>(header_length_) + static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(record_length_) +
                             static_cast<std::uint64_t>(f.offset);
    HeldLock reading;
    if (f.width > static_cast<int>(sizeof bytes) || !begin_read(reading)) return std::nullopt;
    const long got = vsys::read_at(reader_.fd(), bytes, static_cast<std::size_t>(f.width), at, path_);
    if (got < 0 && read_fault_ == ReadFault::none) read_fault_ = ReadFault::unreadable;
    if (got != f.width) return std::nullopt;
    const std::optional<double> v = parse_number(bytes, f.width);
    return v ? *v : kNoNumber;
}

const char* DbfTable::read_block(std::size_t block) const
{
    if (block >= blocks_.size()) blocks_.resize(block + 1);
    const std::size_t bytes = block_rows_ * static_cast<std::size_t>(record_length_);
    std::unique_ptr<char[]> data(new char[bytes]);
    const std::int64_t first = static_cast<std::int64_t>(block * block_rows_);
    const std::int64_t rows = std::clamp<std::int64_t>(readable_rows_ - first, 0, static_cast<std::int64_t>(block_rows_));
    HeldLock reading;
    // Rows past those the file held are only ever written before they are read; the next statement reads a
    // file that was not as expected again.
    read_records(data.get(), first, rows, rows, rows > 0 && begin_read(reading));
    blocks_[block] = std::move(data);
    return blocks_[block].get();
}

void DbfTable::for_each_block(const std::function<void(int, int, const char*)>& fn) const
{
    std::unique_ptr<char[]> buffer;
    // One lock for the whole pass: the file stays one version throughout.
    HeldLock reading;
    bool began = false, readable = false;
    for (std::size_t block = 0; block * block_rows_ < static_cast<std::size_t>(count_); ++block) {
        const int first = static_cast<int>(block * block_rows_);
        const int rows = std::min(count_ - first, static_cast<int>(block_rows_));
        if (block < blocks_.size() && blocks_[block]) {
            fn(first, rows, blocks_[block].get());
            continue;
        }
        // Read as read_block does, into a buffer that is not kept.
        if (!buffer) buffer.reset(new char[block_rows_ * static_cast<std::size_t>(record_length_)]);
        const int file_rows = static_cast<int>(std::clamp<std::int64_t>(readable_rows_ - first, 0, rows));
        if (file_rows > 0 && !began) {
            began = true;
            readable = begin_read(reading);
        }
        read_records(buffer.get(), first, file_rows, rows, file_rows > 0 && readable);
        fn(first, rows, buffer.get());
    }
}

char* DbfTable::writable_record(int row)
{
    // The block is read before shapelib writes into it: what the file holds
    // afterwards may still sit in shapelib's buffers.
    record(row);
    const std::size_t block = static_cast<std::size_t>(row) / block_rows_;
    return blocks_[block].get() + (static_cast<std::size_t>(row) % block_rows_) * record_length_;
}

}  // namespace vsql
