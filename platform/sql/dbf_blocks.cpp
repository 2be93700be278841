// The blocks of records read so far, and reads of the file that keep none.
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

std::optional<double> DbfTable::probe_number(int field, int row) const
{
    const std::size_t block = static_cast<std::size_t>(row) / block_rows_;
    const DbfField& f = fields_[field];
    if ((block < blocks_.size() && blocks_[block]) || row >= readable_rows_) return field_number(record(row), f);
    char bytes[256];
    const off_t at = static_cast<off_t>(header_length_) + static_cast<off_t>(row) * record_length_ + f.offset;
    if (f.width > static_cast<int>(sizeof bytes) || ::pread(reader_.fd(), bytes, static_cast<std::size_t>(f.width), at) != f.width)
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
    while (got < want) {
        ssize_t r = ::pread(reader_.fd(), data.get() + got, want - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    // Records the file no longer holds (cut short by another program since it
    // was opened) read as deleted; the next statement reads the file again.
    // Rows past those the file held are only ever written before they are read.
    for (std::size_t row = got / record_length_; row < static_cast<std::size_t>(rows); ++row) {
        char* rec = data.get() + row * record_length_;
        std::memset(rec, ' ', record_length_);
        rec[0] = '*';
    }
    blocks_[block] = std::move(data);
    return blocks_[block].get();
}

void DbfTable::for_each_block(const std::function<void(int, int, const char*)>& fn) const
{
    std::unique_ptr<char[]> buffer;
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
            while (got < want) {
                ssize_t r = ::pread(reader_.fd(), buffer.get() + got, want - got, at + static_cast<off_t>(got));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                got += static_cast<std::size_t>(r);
            }
        }
        for (std::size_t row = got / record_length_; row < static_cast<std::size_t>(rows); ++row) {
            char* rec = buffer.get() + row * record_length_;
            std::memset(rec, ' ', record_length_);
            rec[0] = '*';
        }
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
