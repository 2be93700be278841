// How many rows an equality on a field matches, guessed from a few rows read across a table no index was built for yet.
#include <algorithm>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/sql/dbf_table.h"

namespace vsql {

namespace {

// Enough rows to tell a field of a few values from a key; each is one small read.
constexpr int kSampleRows = 64;
// Below this a wrong guess costs little: the whole table is read in moments.
constexpr int kSampledFromRows = 2048;

}  // namespace

std::optional<double> DbfTable::sampled_rows_per_key(int field)
{
    if (field < 0 || static_cast<std::size_t>(field) >= fields_.size() || count_ < kSampledFromRows || !reader_) return std::nullopt;
    if (sampled_layout_ != layout_version_ || sampled_.size() != fields_.size()) {
        sampled_.assign(fields_.size(), std::nullopt);
        sampled_ready_.assign(fields_.size(), false);
        sampled_layout_ = layout_version_;
    }
    if (sampled_ready_[field]) return sampled_[field];
    sampled_ready_[field] = true;
    const DbfField& f = fields_[field];
    std::set<std::string> values;
    std::string bytes(static_cast<std::size_t>(f.width), ' ');
    HeldLock reading;
    bool began = false;
    for (int i = 0; i < kSampleRows; ++i) {
        const int row = static_cast<int>(static_cast<long long>(count_ - 1) * i / (kSampleRows - 1));
        const std::size_t block = static_cast<std::size_t>(row) / block_rows_;
        // From memory where the block was read, else only the field's bytes from the file: nothing is kept.
        if ((block < blocks_.size() && blocks_[block]) || row >= readable_rows_) {
            bytes.assign(record(row) + f.offset, static_cast<std::size_t>(f.width));
        } else {
            const off_t at = static_cast<off_t>(header_length_) + static_cast<off_t>(row) * record_length_ + f.offset;
            // Held or changed by another program: no guess now, another later.
            if (!began && !begin_read(reading, true)) {
                sampled_ready_[field] = false;
                return std::nullopt;
            }
            began = true;
            if (::pread(reader_.fd(), bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) return std::nullopt;
        }
        std::replace(bytes.begin(), bytes.end(), '\0', ' ');
        values.insert(bytes.substr(0, bytes.find_last_not_of(' ') + 1));
    }
    // A field whose sampled rows mostly share their values: its rows spread over those values.
    if (values.size() * 2 <= static_cast<std::size_t>(kSampleRows))
        sampled_[field] = static_cast<double>(count_) / static_cast<double>(values.size());
    return sampled_[field];
}

}  // namespace vsql
