// Records read for a scan through a block of its own, so that reading a year of runs keeps no copy of the table.
#include <algorithm>

#include "platform/sql/dbf_table.h"

namespace vsql {

namespace {

// A scan that reads a new block for fewer rows than this, on average, jumps about the table: the blocks it
// reads are kept instead, as they will be read again.
constexpr std::size_t kRowsPerBlockRead = 8;
constexpr std::size_t kBlocksBeforeJudging = 64;

}  // namespace

const char* DbfTable::scan_record(int row, ScanBuffer& scan) const
{
    const std::size_t block = static_cast<std::size_t>(row) / block_rows_;
    const std::size_t offset = (static_cast<std::size_t>(row) % block_rows_) * static_cast<std::size_t>(record_length_);
    if (block < blocks_.size() && blocks_[block]) return blocks_[block].get() + offset;
    ++scan.rows_;
    if (scan.block_ == block && scan.data_) return scan.data_.get() + offset;
    if (!scan.kept_ && scan.blocks_read_ >= kBlocksBeforeJudging && scan.blocks_read_ * kRowsPerBlockRead > scan.rows_) scan.kept_ = true;
    // Rows this process wrote past what the file held are only in the kept blocks.
    if (scan.kept_ || row >= readable_rows_) return record(row);
    const std::size_t bytes = block_rows_ * static_cast<std::size_t>(record_length_);
    if (!scan.data_) scan.data_.reset(new char[bytes]);
    // As read_block() reads a block.
    const std::int64_t first = static_cast<std::int64_t>(block * block_rows_);
    const std::int64_t rows = std::clamp<std::int64_t>(readable_rows_ - first, 0, static_cast<std::int64_t>(block_rows_));
    HeldLock reading;
    read_records(scan.data_.get(), first, rows, static_cast<std::int64_t>(block_rows_), rows > 0 && begin_read(reading));
    scan.block_ = block;
    ++scan.blocks_read_;
    return scan.data_.get() + offset;
}

double DbfTable::scan_number(int field, int row, ScanBuffer& scan)
{
    auto& index = indexes_[field];
    if (!index) index = std::make_unique<FieldIndex>();
    if (!index->numbers_ready && ++index->parses > std::max(count_, 1024)) numbers_of(field);
    if (index->numbers_ready && static_cast<std::size_t>(row) < index->numbers.size()) return index->numbers[row];
    return number_in(scan_record(row, scan), fields_[field]);
}

}  // namespace vsql
