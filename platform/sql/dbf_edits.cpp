// Which rows of a table were changed in place, in which fields and when: what lets an earlier answer stand, or grow by
// the rows appended since.
#include <algorithm>
#include <cstring>

#include "platform/sql/dbf_table.h"

namespace vsql {

// A run's row is changed a few times while it is recorded: far fewer than this between two askings.
constexpr std::size_t kEditsKept = 4096;

std::uint64_t DbfTable::fields_changed(const char* before, const char* after) const
{
    if (before[0] != after[0]) return kEveryField;
    std::uint64_t fields = 0;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        const DbfField& field = fields_[f];
        if (std::memcmp(before + field.offset, after + field.offset, static_cast<std::size_t>(field.width)) != 0)
            fields |= field_bit(static_cast<int>(f));
    }
    return fields;
}

void DbfTable::note_edit(int row, std::uint64_t fields)
{
    if (edits_.size() >= kEditsKept) {
        // The older half is forgotten: an answer from before it is read again whole.
        const std::size_t half = edits_.size() / 2;
        edits_from_ = edits_[half - 1].version;
        edits_.erase(edits_.begin(), edits_.begin() + static_cast<std::ptrdiff_t>(half));
    }
    edits_.push_back(Edit{data_version_, row, fields});
}

void DbfTable::note_written_here(int row)
{
    if (written_here_.size() >= kEditsKept) {
        const std::size_t half = written_here_.size() / 2;
        written_here_from_ = written_here_[half - 1].count;
        written_here_.erase(written_here_.begin(), written_here_.begin() + static_cast<std::ptrdiff_t>(half));
    }
    written_here_.push_back(WrittenHere{++writes_here_, row, journal_hash(record(row), static_cast<std::size_t>(record_length_))});
}

DbfTable::LastWrite DbfTable::last_written_here(int row, std::uint64_t since) const
{
    if (since < written_here_from_) return {true, std::nullopt};
    for (auto write = written_here_.rbegin(); write != written_here_.rend() && write->count > since; ++write)
        if (write->row == row) return {false, write->hash};
    return {false, std::nullopt};
}

bool DbfTable::only_grew_since(std::uint64_t version, int rows, std::uint64_t fields) const
{
    if (version < edits_from_ || rows > count_ || version > data_version_) return false;
    // Only the edits since, from the newest back.
    for (auto edit = edits_.rbegin(); edit != edits_.rend() && edit->version > version; ++edit)
        if (edit->row < rows && (edit->fields == kEveryField || (edit->fields & fields) != 0)) return false;
    return true;
}

}  // namespace vsql
