// Which rows of a table were changed in place and when: what lets an earlier answer grow by the rows appended since.
#include <algorithm>

#include "platform/sql/dbf_table.h"

namespace vsql {

// A run's row is changed a few times while it is recorded: far fewer than this between two askings.
constexpr std::size_t kEditsKept = 4096;

void DbfTable::note_edit(int row)
{
    if (edits_.size() >= kEditsKept) {
        // The older half is forgotten: an answer from before it is read again whole.
        const std::size_t half = edits_.size() / 2;
        edits_from_ = edits_[half - 1].first;
        edits_.erase(edits_.begin(), edits_.begin() + static_cast<std::ptrdiff_t>(half));
    }
    edits_.emplace_back(data_version_, row);
}

bool DbfTable::only_grew_since(std::uint64_t version, int rows) const
{
    if (version < edits_from_ || rows > count_ || version > data_version_) return false;
    return std::none_of(edits_.begin(), edits_.end(), [&](const auto& edit) { return edit.first > version && edit.second < rows; });
}

}  // namespace vsql
