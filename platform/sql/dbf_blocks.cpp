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
    return "The table file " + path_ + " was changed by another program while the statement read it";
}

namespace {

// Reads `want` bytes at `at`, going on after interrupted and short reads; what it read.
std::size_t read_fully(int fd, char* into, std::size_t want, off_t at)
{
    std::size_t got = 0;
    while (got < want) {
        ssize_t r = ::pread(fd, into + got, want - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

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

std::optional<double> DbfTable::probe_number(int field, int row) const
{
    const std::size_t block = static_cast<std::size_t>(row) / block_rows_;
    const DbfField& f = fields_[field];
    if ((block < blocks_.size() && blocks_[block]) || row >= readable_rows_) return field_number(record(row), f);
    char bytes[256];
    const off_t at = static_cast<off_t>(header_length_) + static_cast<off_t>(row) * record_length_ + f.offset;
    HeldLock reading;
    if (f.width > static_cast<int>(sizeof bytes) || !begin_read(reading) ||
        ::pread(reader_.fd(), bytes, static_cast<std::size_t>(f.width), at) != f.width)
        return std::nullopt;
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
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(rows) * record_length_;
    const off_t at = static_cast<off_t>(header_length_) + static_cast<off_t>(first) * record_length_;
    HeldLock reading;
    if (want > 0 && begin_read(reading)) got = read_fully(reader_.fd(), data.get(), want, at);
    // Records the file no longer holds (cut short by another program since it
    // was opened) read as deleted; the next statement reads the file again.
    // Rows past those the file held are only ever written before they are read.
    blank_rows_after(data.get(), got, static_cast<std::size_t>(rows), record_length_);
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
        const std::size_t want = static_cast<std::size_t>(rows) * record_length_;
        const off_t at = static_cast<off_t>(header_length_) + static_cast<off_t>(first) * record_length_;
        std::size_t got = 0;
        if (first < readable_rows_) {
            if (!began) {
                began = true;
                readable = begin_read(reading);
            }
            if (readable) got = read_fully(reader_.fd(), buffer.get(), want, at);
        }
        blank_rows_after(buffer.get(), got, static_cast<std::size_t>(rows), record_length_);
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
