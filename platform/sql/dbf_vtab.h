// The SQLite virtual-table module that presents a dBase table file to SQLite.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/dbf_table.h"

namespace vsql {

// A query run over only the rows of `table` from `from` on (those appended since its answer was kept):
// what the scans met of them, in the order the query reads them.
struct GrowthScan {
    const DbfTable* table = nullptr;
    int from = 0;
    int filters = 0;  // scans begun
    // Where the new rows are in the whole order the scan reads: before every other row, after them, or among them.
    enum class Place { none, first, last, mixed } place = Place::none;
    // The whole order the scan read, when the new rows fell among the others: where each goes among the kept rows.
    DbfTable::RowOrder order;
    bool backward = false;
};

// The whole record of each row a statement's scans of its one table gave, hashed, by record number: a positioned
// write through its cursor goes only to a record still as it was read, whatever columns the statement read. Noted as
// the rows are given, in any order (a sort gives them later in another); looked up only by the rare write.
class RecordHashes {
public:
    // Kept in 32 bits beside a record number of 32 (dBase counts records in 32): 8 bytes a row given.
    static std::uint32_t fold(std::uint64_t hash) { return static_cast<std::uint32_t>(hash ^ (hash >> 32)); }
    // Of the table's reading `file_reads` (DbfTable::file_reads()).
    void note(std::int64_t record, std::uint64_t hash, std::uint64_t file_reads)
    {
        const auto number = static_cast<std::uint32_t>(record);
        sorted_ = sorted_ && (noted_.empty() || noted_.back().first < number);
        noted_.emplace_back(number, fold(hash));
        file_reads_ = file_reads;
    }
    void add(const RecordHashes& other)
    {
        for (const auto& [record, hash] : other.noted_) {
            sorted_ = sorted_ && (noted_.empty() || noted_.back().first < record);
            noted_.emplace_back(record, hash);
        }
        // Only rows noted bring their reading along: an answer grown by none leaves the one the rows here were read in.
        if (!other.noted_.empty()) file_reads_ = other.file_reads_;
    }
    // The last noted for the record (a statement begun again notes its rows anew), folded; none when none was.
    std::optional<std::uint32_t> of(std::int64_t record) const;
    // The reading of the file the records were noted in: while it stands, a record changed since was changed in
    // place by this program, and keeps its row.
    std::uint64_t file_reads() const { return file_reads_; }

private:
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> noted_;
    mutable bool sorted_ = true;
    std::uint64_t file_reads_ = 0;
};

// Where the module reports text it had to cut to fit a column, one per connection, the growth scan, and the fields
// each table's scans read in the statement being planned (SQLite's colUsed, as DbfTable::field_bit() numbers them).
struct MountSlot {
    bool truncated = false;
    GrowthScan growth;
    std::vector<std::pair<const DbfTable*, std::uint64_t>> fields_read;
    // The fields the statement reads of `table`: every field when no scan of it was planned.
    std::uint64_t fields_read_of(const DbfTable* table) const;
    // While a statement's rows are read: the rows each of its tables had when it began. Its look-ups never go
    // past them, however many times SQLite filters a table (each arm of an OR, each value of an IN, each outer
    // row of a join), so a record appended meanwhile, through its cursor or another, is never one of its rows.
    const std::vector<std::pair<const DbfTable*, int>>* begun = nullptr;
    // And the records this program appended to its tables after it began: none of its rows, wherever a file read
    // again puts them.
    const std::vector<std::pair<const DbfTable*, int>>* appended_after = nullptr;
    // And where its scans of the table its cursor may write note the records they give.
    const DbfTable* hashed = nullptr;
    RecordHashes* hashes = nullptr;
    // The rows of `table` a look-up may give: those it had when the statement began, of those it still has.
    int rows_for_lookup(const DbfTable& table) const;
    // The records of `table` this program appended after the statement began, ascending.
    std::vector<int> appended_after_of(const DbfTable& table) const;
};

// Puts a statement's rows at its beginning in the slot for one step of it, and takes them out again after.
class StatementStep {
public:
    StatementStep(MountSlot* slot, const std::vector<std::pair<const DbfTable*, int>>& begun,
                  const std::vector<std::pair<const DbfTable*, int>>* appended_after = nullptr,
                  const DbfTable* hashed = nullptr, RecordHashes* hashes = nullptr)
        : slot_(slot), before_(slot ? slot->begun : nullptr), appended_before_(slot ? slot->appended_after : nullptr),
          hashed_before_(slot ? slot->hashed : nullptr), hashes_before_(slot ? slot->hashes : nullptr)
    {
        if (!slot_) return;
        slot_->begun = &begun;
        slot_->appended_after = appended_after;
        slot_->hashed = hashes ? hashed : nullptr;
        slot_->hashes = hashed ? hashes : nullptr;
    }
    ~StatementStep()
    {
        if (!slot_) return;
        slot_->begun = before_;
        slot_->appended_after = appended_before_;
        slot_->hashed = hashed_before_;
        slot_->hashes = hashes_before_;
    }
    StatementStep(const StatementStep&) = delete;
    StatementStep& operator=(const StatementStep&) = delete;

private:
    MountSlot* slot_;
    const std::vector<std::pair<const DbfTable*, int>>* before_;
    const std::vector<std::pair<const DbfTable*, int>>* appended_before_;
    const DbfTable* hashed_before_;
    RecordHashes* hashes_before_;
};

// Presents `table` to SQLite under `name` as a module of that name, which SQLite finds as a table
// of the same name when a statement first names it. Unlike CREATE VIRTUAL TABLE this changes no
// schema: mounting the hundred tables of a first wafer costs a hash insert each.
int mount_dbf_table(sqlite3* db, const std::string& name, std::shared_ptr<DbfTable> table, MountSlot* slot);
// Takes the name away again; the file is not touched.
void unmount_dbf_table(sqlite3* db, const std::string& name);

}  // namespace vsql
