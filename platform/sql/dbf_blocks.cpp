// Letting go of a table's blocks read so far, between statements, when they grew past what is worth keeping.
#include "platform/sql/dbf_table.h"

namespace vsql {

std::size_t DbfTable::release_blocks(std::size_t budget)
{
    const std::size_t block_bytes = block_rows_ * static_cast<std::size_t>(record_length_);
    std::size_t held = 0;
    for (const auto& block : blocks_)
        if (block) held += block_bytes;
    // Only what the file holds as well: nothing of a statement still to be written, no deletion flag pending.
    if (held <= budget || dirty_ || !pending_deletes_.empty() || undo_.active || !reader_) return 0;
    for (auto& block : blocks_) block.reset();
    // Rows this process appended are in the file now: read from there like the others.
    readable_rows_ = count_;
    return held;
}

}  // namespace vsql
