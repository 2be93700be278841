// A dBase III table file, read into memory block by block as statements need it and kept in step with the file on disk.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sql/table_journal.h"
#include "platform/sql/table_lock.h"
#include "platform/sql/value.h"
#include "platform/sys/clock.h"
#include "platform/sys/files.h"

namespace vsql {

struct DbfField {
    std::string name;  // as stored, upper case in files we write
    char type = 'C';   // dBase type letter: C, N, F, D, L, ...
    int width = 0;
    int decimals = 0;
    int offset = 0;  // within the record; byte 0 is the deletion flag
    bool numeric() const { return type == 'N' || type == 'F'; }
};

// Column definition for a new table.
struct DbfColumnDef {
    std::string name;
    char type = 'C';  // 'C' or 'N'
    int width = 0;
    int decimals = 0;
};

// What identifies one version of a file on disk.
struct FileSignature {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const FileSignature&) const = default;
};
std::optional<FileSignature> file_signature(const std::string& path);

enum class EncodeStatus { ok, truncated, out_of_range };

// How long reading a table waits for another program's lock: each lock a statement's own bound, or, for Pack,
// what is left of its one bound, so that reading the table first does not make Pack wait longer in all.
struct LockBound {
    std::optional<std::chrono::steady_clock::time_point> pack_until;  // none: a statement's bound
    static LockBound for_pack();
    double seconds() const;
    // What a table held past the bound says.
    std::string refusal(const std::string& path) const;
};

class DbfTable {
public:
    // The one shared in-memory copy of the file at `path` in this process,
    // brought up to date with the file; null with `error` when it cannot be read.
    static std::shared_ptr<DbfTable> open(const std::string& path, std::string& error);
    // Creates an empty table file (written beside, then renamed into place); with `opened`, also
    // opens it as open() does (null when that fails, the file being made all the same).
    static bool create(const std::string& path, const std::vector<DbfColumnDef>& columns, std::string& error,
                       std::shared_ptr<DbfTable>* opened = nullptr);

    ~DbfTable();
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

    enum class Freshness { same, reloaded, missing, failed };
    // Compares the file with the copy in memory and reloads it when it changed.
    Freshness refresh(std::string& error, const LockBound& bound = {});

    const std::string& path() const { return path_; }
    const std::vector<DbfField>& fields() const { return fields_; }
    int field_index(const std::string& name) const;  // ignoring case; -1 when absent
    int record_count() const { return count_; }
    int record_length() const { return record_length_; }
    bool deleted(int row) const { return record(row)[0] == '*'; }
    // The record's bytes; its block is read from the file on first use.
    const char* record(int row) const
    {
        const std::size_t block = static_cast<std::size_t>(row) / block_rows_;
        const char* data = block < blocks_.size() ? blocks_[block].get() : nullptr;
        if (!data) data = read_block(block);
        return data + (static_cast<std::size_t>(row) % block_rows_) * record_length_;
    }
    Value value(int row, int field) const;
    // Bumped when the columns change (mounts must be redeclared), and when record numbers may have changed: a pack
    // that removed rows, another file in its place, a shorter file, other columns. A file read again with its rows
    // where they were (another program's write, a statement taken back) keeps its layout: each row is checked itself.
    std::uint64_t schema_version() const { return schema_version_; }
    std::uint64_t layout_version() const { return layout_version_; }
    // Whether rows read before keep their record numbers in the file read now; unknown when a read to tell failed.
    enum class NumbersKept { yes, no, unknown };
    // Bumped at each reading of the file: a query still reading it reads again.
    std::uint64_t file_reads() const { return file_reads_; }
    // Held by each statement that may write by the record numbers it read from the table: only while one is held does
    // a reading of the file anew compare what memory holds of the rows with the file, to tell whether their numbers
    // still stand (which reads them again).
    class NumbersHeld {
    public:
        NumbersHeld() = default;
        explicit NumbersHeld(std::shared_ptr<DbfTable> table) : table_(std::move(table))
        {
            if (table_) ++table_->numbers_held_;
        }
        ~NumbersHeld() { let_go(); }
        NumbersHeld(NumbersHeld&& other) noexcept : table_(std::move(other.table_)) {}
        NumbersHeld& operator=(NumbersHeld&& other) noexcept
        {
            if (this != &other) {
                let_go();
                table_ = std::move(other.table_);
            }
            return *this;
        }
        NumbersHeld(const NumbersHeld&) = delete;
        NumbersHeld& operator=(const NumbersHeld&) = delete;

    private:
        void let_go()
        {
            if (table_) --table_->numbers_held_;
            table_.reset();
        }
        std::shared_ptr<DbfTable> table_;
    };
    // Bumped whenever the rows may differ from what a statement read before: at each write of this process
    // (before it reaches the file) and at each reading of the file.
    std::uint64_t data_version() const { return data_version_; }

    // Fields as a set: bit i for field i, bit 63 for every field from the 64th on (as SQLite gives the columns a
    // statement reads).
    static std::uint64_t field_bit(int field) { return std::uint64_t{1} << std::min(field, 63); }
    static constexpr std::uint64_t kEveryField = ~std::uint64_t{0};
    // Whether, since data version `version`, rows were only added after the first `rows` (which this
    // process may have changed since): the rows before are as they were then, but perhaps for fields not in
    // `fields` changed in place (a row deleted or undeleted counts as all of them changed). False across a reading
    // of the file (another program's write, a pack, a statement taken back).
    bool only_grew_since(std::uint64_t version, int rows, std::uint64_t fields = kEveryField) const;
    // The records this program changed in place (or put back, taking a statement back), counted across readings of
    // the file: what tells its own change of a row from another program's.
    std::uint64_t writes_here() const { return writes_here_; }
    // The hash (journal_hash) of the record as this program last wrote it after writes_here() was `since`; none when
    // it did not, `unknown` when the count no longer reaches back so far.
    struct LastWrite {
        bool unknown = false;
        std::optional<std::uint64_t> hash;
    };
    LastWrite last_written_here(int row, std::uint64_t since) const;

    // A scan's own block of records (dbf_stream.cpp): a scan that reads every row in record order (a list of a
    // year of runs) reads the blocks not kept into it, one after the other, and leaves no copy of the table
    // behind; one that jumps about, or reaches only a few rows, keeps the blocks it reads as record() does.
    class ScanBuffer {
    public:
        explicit ScanBuffer(bool streams = true) : kept_(!streams) {}

    private:
        friend class DbfTable;
        std::size_t block_ = static_cast<std::size_t>(-1);
        std::unique_ptr<char[]> data_;
        std::size_t blocks_read_ = 0, rows_ = 0;
        bool kept_ = false;
    };
    const char* scan_record(int row, ScanBuffer& scan) const;
    bool scan_deleted(int row, ScanBuffer& scan) const { return scan_record(row, scan)[0] == '*'; }
    // key_number() for a scan.
    double scan_number(int field, int row, ScanBuffer& scan);
    // A numeric field's value in a record (NaN when empty).
    static double number_in(const char* record, const DbfField& field);

    // Record editing: a raw record starts as blank_record() and takes values
    // through encode(); writes go to the file at once (flushed by flush()).
    std::string blank_record() const;
    EncodeStatus encode(std::string& record, int field, const Value& value) const;
    bool append(const std::string& record, int& row, std::string& error);
    bool replace(int row, const std::string& record, std::string& error);
    bool remove(int row, std::string& error);
    // The rows the statement about to run may append, when it can know (an INSERT ... SELECT: the rows of the tables
    // it reads); 0 when not. Past the first bound of its journal, the next allows for them all at once.
    void expect_appends(std::uint64_t rows) { expected_appends_ = rows; }
    // Puts header and pending records on disk; a no-op when nothing changed.
    bool flush(std::string& error);
    // Rewrites the table file at `path` without deleted records, through a new file renamed over the old one.
    static bool pack(const std::string& path, std::string& error);
    // A statement's writes are kept or taken back as a whole: the first write of a statement takes the
    // table's lock and notes what it changes; keep_changes() forgets that, undo_changes() puts the file
    // back as it was before the statement (its size, header, end marker and changed records) and reads it
    // again. Either ends the statement and lets the lock go. False when the file could not be put back:
    // its journal stays, and the next opening puts it back.
    // False (with the reason) when the statement could not be made to stand: its journal is still there.
    bool keep_changes(std::string& error);
    bool undo_changes(std::string& error);
    // The statement's first write found the file changed by another program since it was read: nothing
    // was written, and the statement is to run again on the file as it is now.
    bool changed_by_other() const { return changed_by_other_; }
    // Starts the statement's writing before its first write: takes the lock and checks the file.
    bool begin_write(std::string& error);
    void forget_change_by_other() { changed_by_other_ = false; }
    // Tests: called once per statement, right after its first write reached the file.
    static void set_after_first_write(std::function<void(const std::string& path)> hook);
    // Tests: called when the table's file was opened to be read, before it is locked and any journal looked at.
    static void set_before_settle(std::function<void(const std::string& path)> hook);
    // Tests: called right before a statement's first write takes the lock (once more for a statement run again).
    static void set_before_first_lock(std::function<void(const std::string& path)> hook);

    // Rows are read from the file as the statement reaches them, each time under the shared lock and only while the
    // file is still the version the rest was read from. Otherwise nothing more is read from it (rows read so meanwhile
    // are deleted ones) until it is read again, which the next refresh() does: `changed`, another program wrote it
    // since (the statement is to run again on the file as it is now); `busy`, another program held it longer than a
    // statement waits; `unreadable`, reading it failed.
    enum class ReadFault { none, changed, busy, unreadable };
    ReadFault read_fault() const { return read_fault_; }
    std::string read_fault_message() const;

    // Row numbers whose field equals the key (numbers compare as numbers,
    // texts ignoring trailing blanks), in record order. Deleted rows may be listed.
    // The first look-up reads only the field, without keeping the records.
    // The number look-up fills `rows`, reusing its storage: a join looks up once per outer row.
    void lookup_number(int field, double key, std::vector<int>& rows);
    std::vector<int> lookup_text(int field, const std::string& key);
    // Every row in the order of a numeric field, empty fields (NULL) first. Shared, never changed
    // afterwards: a scan keeps it while the table takes writes.
    using RowOrder = std::shared_ptr<const std::vector<int>>;
    RowOrder rows_by_number(int field);
    // Every row in the order of several fields, each ascending or descending as SQLite orders them
    // (NULL lowest; text as the RTRIM collation compares it: bytes, trailing blanks ignored); rows equal
    // in all of them in record order. The rows are that order read from their end when `backward`: kept
    // so, an order whose first key is descending (newest first) takes a new row at its end.
    struct OrderKey {
        int field;
        bool descending;
    };
    struct KeyOrder {
        RowOrder rows;
        bool backward = false;
    };
    KeyOrder rows_by_fields(const std::vector<OrderKey>& keys);
    // Whether the rows can be given in the order of `keys` a group of equal first keys at a time, reading
    // only the rows reached (the newest runs of a chart): the first key is a number known ascending and the
    // whole order was not built already.
    bool orders_by_groups(const std::vector<OrderKey>& keys) const;
    // The next group in the order of `keys` among rows [0, end): the one beginning at `bound` (first key
    // ascending) or ending before it (descending), its rows ordered by the other keys, equal ones in record
    // order. Returns the next group's bound; `rows` is empty after the last group.
    int next_group(const std::vector<OrderKey>& keys, int bound, int end, std::vector<int>& rows);
    // How many rows an equality on the field matches, on average over its values: known from an index
    // that was built already, none otherwise.
    std::optional<double> rows_per_key(int field) const;
    // The same, where no index was built yet, from a few rows read across the table (dbf_sample.cpp): a field
    // that holds few values (a recipe, a system) matches many rows. None when the sample says nothing.
    std::optional<double> sampled_rows_per_key(int field);
    // The field's number in a row (NaN when empty), from the field's key column; a field read
    // more often than it has rows gets its key column.
    double key_number(int field, int row);
    // Whether the field is known to hold its numbers in ascending order (empty fields first), from a
    // note of an earlier reading of this very file or from reading it whole: then a look-up by number
    // is a binary search over the records instead of a read of the whole field.
    bool known_ascending(int field) const
    {
        return field >= 0 && static_cast<std::size_t>(field) < ascending_.size() && ascending_[field];
    }

private:
    explicit DbfTable(std::string path);
    // What the module knows of one field's values, beside the records.
    struct FieldIndex {
        std::vector<double> numbers;  // numeric field: per row, NaN when empty
        bool numbers_ready = false;
        std::shared_ptr<std::vector<int>> order;  // rows by number, NaN first; empty until asked for
        bool order_ready = false;
        std::size_t distinct = 0;  // keys (NaN counted as one) when the order is ready
        std::unique_ptr<std::unordered_map<std::string, std::vector<int>>> texts;  // text field: rows by trimmed text
        int lookups = 0;
        int probes = 0;  // look-ups answered by a binary search over the records
        std::unordered_map<int, double> probed;  // the numbers those searches read, by row: each search reads the same middles
        int parses = 0;  // numbers read from the records while there was no number column
    };

    // Opens the file at `path`, or the one given open as `fd`, which the table takes; `known` is what
    // that file holds from its start, written just now, read from memory instead of the file.
    static std::shared_ptr<DbfTable> open(const std::string& path, std::string& error, int fd, std::string_view known,
                                          const LockBound& bound = {});
    bool load(std::string& error, int fd = -1, std::string_view known = {}, const LockBound& bound = {});
    bool pack(std::string& error, const LockBound& bound);
    void close_handle();
    // Whether the `rows` records of the file read before (open as `before`, of that header and record length, memory
    // holding `held` of its blocks) keep their numbers in the file just read: the same file written in place with no
    // row moved, or another holding every one of them as it was (dbf_renumbering.cpp). Blocks of the file now read
    // for it are kept. Without `compare` (no statement writes by those numbers) nothing is read.
    // Unknown when the file now could not be read; no when the one before could not.
    NumbersKept records_kept(int before, std::uint64_t before_header, std::uint64_t before_record, int rows,
                             std::vector<std::unique_ptr<char[]>>& held, bool compare);
    NumbersKept held_rows_in_place(int rows, std::vector<std::unique_ptr<char[]>>& held);
    void io_failed(std::string& error);
    const char* read_block(std::size_t block) const;
    // Before records are read from the file: locks it shared in `reading` and finds it as memory knows it, unless
    // this program's statement holds it; false (with the fault noted) when that cannot be. A `guess` (a plan's
    // sample) neither waits nor notes a fault: it is made without those rows.
    bool begin_read(HeldLock& reading, bool guess = false) const;
    // Reads `rows` records from row `first` into `into`, the file held when `held`; records the file no longer holds
    // (another program cut it short since it was read) read as deleted ones up to `fill`, and so do all when the
    // read failed, which is the statement's fault.
    void read_records(char* into, std::int64_t first, std::int64_t rows, std::int64_t fill, bool held) const;
    mutable ReadFault read_fault_ = ReadFault::none;
    // Calls `fn(first_row, rows, bytes)` for every block in order, from memory when the block was
    // read already, otherwise from the file through one buffer that is not kept.
    void for_each_block(const std::function<void(int, int, const char*)>& fn) const;
    FieldIndex& numbers_of(int field);
    void index_row(int row, const char* rec);
    void reindex_row(int row, const char* before, const char* after);
    char* writable_record(int row);

    std::string path_;
    void* handle_ = nullptr;  // shapelib DBFHandle
    bool writable_ = false;
    std::vector<DbfField> fields_;
    int record_length_ = 0;
    int header_length_ = 0;
    int count_ = 0;
    std::size_t block_rows_ = 1;
    // A file descriptor of its own, closed with it.
    class ReadHandle {
    public:
        ReadHandle() = default;
        explicit ReadHandle(int fd) : fd_(fd) {}
        ~ReadHandle();
        ReadHandle(ReadHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
        ReadHandle& operator=(ReadHandle&& other) noexcept;
        ReadHandle(const ReadHandle&) = delete;
        ReadHandle& operator=(const ReadHandle&) = delete;
        explicit operator bool() const { return fd_ >= 0; }
        int fd() const { return fd_; }

    private:
        int fd_ = -1;
    };
    ReadHandle reader_;  // the same file as the handle, read block by block
    // A file read before (its descriptor, header and record lengths, rows, and the blocks memory held of it).
    struct EarlierFile {
        ReadHandle reader;
        std::uint64_t header = 0, record = 0;
        int rows = 0;
        std::vector<std::unique_ptr<char[]>> held;
    };
    // The one whose rows a reading that failed could not compare with the file: compared at the next reading.
    std::optional<EarlierFile> unchecked_;
    std::int64_t readable_rows_ = 0;  // rows the file held when it was opened
    mutable std::vector<std::unique_ptr<char[]>> blocks_;
    FileSignature signature_;
    // A small file this process has just written whole, while the file is still that version: the statement's
    // first write takes its undo note from here instead of from the disk.
    std::string known_bytes_;
    FileSignature known_signature_;
    bool dirty_ = false;
    std::uint64_t schema_version_ = 0;
    std::uint64_t layout_version_ = 0;
    std::uint64_t data_version_ = 0;
    std::uint64_t file_reads_ = 0;
    int numbers_held_ = 0;  // NumbersHeld alive
    std::vector<std::unique_ptr<FieldIndex>> indexes_;
    // Per field: its numbers are known ascending, and whether the kept note says so.
    std::vector<bool> ascending_, noted_;
    void read_order_note(const FileSignature& signature);
    // Notes the fields known ascending for the file as it is now: when that differs from the note, or
    // after this program changed the file and some field is still known ascending.
    void write_order_note(bool file_changed);
    std::optional<double> probe_number(int field, int row) const;
    bool probe_lookup(int field, double key, std::vector<int>& rows);
    void check_order_at(int row);
    // Orders of several keys, by their keys: an appended row takes its place in each (dbf_orders.cpp), a
    // changed key field drops those that use it.
    struct MultiOrder {
        std::vector<OrderKey> keys;  // as kept: each flipped when `backward`
        std::shared_ptr<std::vector<int>> rows;
        bool backward = false;
    };
    std::map<std::string, MultiOrder> multi_orders_;
    std::vector<std::optional<double>> sampled_;  // per field, once sampled (dbf_sample.cpp); cleared with the indexes
    std::vector<bool> sampled_ready_;
    std::uint64_t sampled_layout_ = 0;
    // Rows changed in place, with the data version of the change, from version `edits_from_` on (dbf_edits.cpp).
    struct Edit {
        std::uint64_t version;
        int row;
        std::uint64_t fields;  // kEveryField: the row itself (deleted or undeleted)
    };
    std::vector<Edit> edits_;  // by version, ascending
    std::uint64_t edits_from_ = 0;
    void note_edit(int row, std::uint64_t fields);
    struct WrittenHere {
        std::uint64_t count;
        int row;
        std::uint64_t hash;
    };
    std::vector<WrittenHere> written_here_;  // by count, ascending; kept across readings of the file
    std::uint64_t writes_here_ = 0, written_here_from_ = 0;
    void note_written_here(int row);
    // The fields a record's change from `before` to `after` changes; kEveryField when its deletion flag changes.
    std::uint64_t fields_changed(const char* before, const char* after) const;
    KeyOrder rows_by_numbers(const std::vector<OrderKey>& keys, const std::string& name);
    KeyOrder keep_order(const std::string& name, std::vector<OrderKey> keys, std::shared_ptr<std::vector<int>> rows);
    // Below 0 when row a comes first by the keys alone.
    int compare_rows(const std::vector<OrderKey>& keys, int a, int b);
    void extend_orders(int row);
    void drop_orders_on(int field);
    // Rows changed in memory (values or deletion flag) still to be written (by flush()), after the
    // statement's journal when it has one.
    std::vector<int> pending_deletes_;
    bool write_deletions();

    struct Undo {
        bool active = false;
        int rows = 0;                             // the record count before the statement
        int appended = 0;
        bool journaled = false;                   // a journal on disk holds all below but `unjournaled` records
        std::size_t unjournaled = 0;
        std::uint64_t append_bound = 0;           // rows the journal on disk allows the statement to append
        JournalBound bound;                       // where the journal on disk keeps that bound
        // The first appended rows known on disk, and their hash, as the journal names them.
        std::uint64_t appended_hashed = 0;
        std::uint64_t appended_hash = journal_hash_start();
        std::uint64_t size = 0;                   // of the file
        std::string head;                         // the header's first 32 bytes: date and record count
        // The day the statement dates the header with, taken once: its journal names the same day across midnight.
        vsys::CivilTime day;
        std::uint64_t tail_at = 0;
        std::string tail;                         // what followed the last record (the end marker)
        std::map<int, std::string> records;       // records as they were before being changed in place
    };
    Undo undo_;
    std::uint64_t expected_appends_ = 0;
    // Notes the file's state before the statement's first write, and the record before its first change.
    // The first write of a statement takes the lock and finds the file as it was read, or fails.
    bool note_before_write(int row, std::string& error);
    // Sharing the file with other programs (dbf_share.cpp).
    HeldLock lock_;
    std::uint64_t stamp_ = 0;             // the change count beside the file as read or last written, where times are coarse
    std::int64_t signature_seen_ns_ = 0;  // when the signature was taken, on the file system's clock
    bool changed_by_other_ = false;
    // Opens the table's file for the table to hold; -1 when it cannot be.
    int open_file();
    // With `fd`'s file locked shared: a journal a crashed statement left is replayed first (or set aside when it is
    // not this file's), and at the table's first opening what killed writers left beside it is cleared. `moved`:
    // the name leads to another file now, which is to be opened instead.
    enum class Settled { ok, moved, failed };
    Settled settle(int fd, HeldLock& lock, std::string& error, const LockBound& bound);
    // Under the table's exclusive lock: the journal found beside it put back or set aside.
    bool take_back_cut_statement(int fd, std::string& error);
    bool litter_cleared_ = false;
    // Under the lock: the file in the directory is the one held, as it was read or last written.
    bool file_as_read() const;
    bool lock_for_statement(std::string& error);
    // Before the statement's second changed row reaches the file: the journal holds every noted byte.
    // `appending`: rows about to be appended, which the journal must allow for.
    bool journal_now(std::string& error, int appending = 0);
    // Before an appended row passes the bound of the journal on disk: the rows appended so far put on disk, and the
    // journal's bound alone rewritten to allow `appending` more, naming those rows.
    bool journal_bound_now(std::string& error, int appending);
    // False when what tells this file from another could not be read (the journal holds the bytes all the same).
    bool journal_of(const Undo& undo, Journal& journal) const;
    bool sync_if_journaled();
    bool end_statement();
    // undo_changes() without reading the file again.
    bool take_back(std::string& error);
    void after_first_write() const;
    // Rewrites the header from the statement's note; false (nothing done) when there is none.
    bool write_noted_header();
};


std::string rtrim_blanks(const std::string& text);

// The columns of a dBase III file as its header declares them, checked against
// the file: none, with the reason in `error`, when the file is no whole table
// (a header, field list or record count that the file does not hold).
std::optional<std::vector<DbfField>> inspect_dbf_file(const std::string& path, std::string& error);

}  // namespace vsql
