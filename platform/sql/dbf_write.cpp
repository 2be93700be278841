// Changes to a table file: appends, replacements and deletions, noted for undo and flushed at the statement's end.
#include "platform/sql/dbf_table.h"

#include "platform/sql/dbf_load.h"
#include "platform/sql/dbf_hooks.h"
#include "platform/sql/dbf_numbers.h"
#include "platform/sql/dbf_shapelib.h"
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

namespace {

void stamp_day(DBFHandle h, const vsys::CivilTime& day)
{
    DBFSetLastModifiedDate(h, day.year - 1900, day.month, day.day);
}

}  // namespace

// Appends and changes keep a known order only where the row still fits between its neighbours.
void DbfTable::check_order_at(int row)
{
    for (std::size_t f = 0; f < ascending_.size(); ++f) {
        if (!ascending_[f]) continue;
        const double here = field_number(record(row), fields_[f]);
        if ((row > 0 && number_before(here, field_number(record(row - 1), fields_[f]))) ||
            (row + 1 < count_ && number_before(field_number(record(row + 1), fields_[f]), here)))
            ascending_[f] = false;
    }
}

bool DbfTable::append(const std::string& rec, int& row, std::string& error)
{
    if (!handle_ || !writable_) {
        error = "The table file " + path_ + " cannot be written";
        return false;
    }
    std::string r = rec;
    r[0] = ' ';
    if (!note_before_write(-1, error)) return false;
    char* dst = writable_record(count_);
    t_io_failed = false;
    if (!DBFWriteTuple(static_cast<DBFHandle>(handle_), count_, r.data()) || t_io_failed) {
        io_failed(error);
        return false;
    }
    if (undo_.appended++ == 0) after_first_write();
    row = count_++;
    std::memcpy(dst, r.data(), record_length_);
    dirty_ = true;
    index_row(row, dst);
    check_order_at(row);
    return true;
}

void DbfTable::index_row(int row, const char* rec)
{
    for (std::size_t f = 0; f < indexes_.size(); ++f) {
        FieldIndex* index = indexes_[f].get();
        if (!index) continue;
        if (index->numbers_ready) {
            double key = field_number(rec, fields_[f]);
            index->numbers.push_back(key);
            if (index->order_ready) {
                // Scans still holding the order keep theirs.
                if (index->order.use_count() > 1) index->order = std::make_shared<std::vector<int>>(*index->order);
                std::vector<int>& order = *index->order;
                auto at = std::upper_bound(order.begin(), order.end(), key,
                                           [&](double k, int r) { return number_before(k, index->numbers[r]); });
                const bool new_key = at == order.begin() || number_before(index->numbers[*(at - 1)], key);
                order.insert(at, row);
                if (new_key) ++index->distinct;
            }
        }
        if (index->texts) (*index->texts)[text_key(rec, fields_[f])].push_back(row);
    }
    extend_orders(row);
}

void DbfTable::reindex_row(int row, const char* before, const char* after)
{
    for (std::size_t f = 0; f < indexes_.size(); ++f) {
        FieldIndex* index = indexes_[f].get();
        const DbfField& field = fields_[f];
        if (std::memcmp(before + field.offset, after + field.offset, field.width) == 0) continue;
        drop_orders_on(static_cast<int>(f));
        if (!index) continue;
        index->probed.erase(row);
        if (index->numbers_ready) index->numbers[row] = field_number(after, field);
        index->order.reset();
        index->order_ready = false;
        index->texts.reset();
    }
}

bool DbfTable::replace(int row, const std::string& rec, std::string& error)
{
    if (!handle_ || !writable_ || row < 0 || row >= count_) {
        error = "The record cannot be written to " + path_;
        return false;
    }
    if (!note_before_write(row, error)) return false;
    char* dst = writable_record(row);
    note_edit(row, fields_changed(dst, rec.data()));
    // Reaches the file with the statement's flush, after the journal that can take it back.
    reindex_row(row, dst, rec.data());
    std::memcpy(dst, rec.data(), record_length_);
    note_written_here(row);
    pending_deletes_.push_back(row);
    dirty_ = true;
    check_order_at(row);
    return true;
}

bool DbfTable::remove(int row, std::string& error)
{
    if (!handle_ || !writable_ || row < 0 || row >= count_) {
        error = "The record cannot be deleted from " + path_;
        return false;
    }
    if (!note_before_write(row, error)) return false;
    note_edit(row, kEveryField);
    char* dst = writable_record(row);
    // The flag reaches the file with the statement's flush, in one write per block:
    // a delete of many rows costs no read and write of each record.
    if (dst[0] != '*') pending_deletes_.push_back(row);
    dst[0] = '*';
    note_written_here(row);
    dirty_ = true;
    return true;
}

bool DbfTable::write_deletions()
{
    if (pending_deletes_.empty()) return true;
    std::vector<int> rows;
    rows.swap(pending_deletes_);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    DBFHandle h = static_cast<DBFHandle>(handle_);
    // shapelib's copy of its current record may predate the flag: it must not write it back.
    forget_current_record(h);
    for (std::size_t i = 0; i < rows.size();) {
        // The records from the first to the last flagged row of one block, as memory holds them
        // (the same bytes as the file, but for the flags).
        const std::size_t block = static_cast<std::size_t>(rows[i]) / block_rows_;
        std::size_t j = i;
        while (j + 1 < rows.size() && static_cast<std::size_t>(rows[j + 1]) / block_rows_ == block) ++j;
        const int first = rows[i], last = rows[j];
        const char* data = record(first);
        const SAOffset at = static_cast<SAOffset>(header_length_) + static_cast<SAOffset>(first) * record_length_;
        const SAOffset bytes = static_cast<SAOffset>(last - first + 1) * record_length_;
        if (!write_through(h, at, data, bytes))
            return false;
        i = j + 1;
    }
    return true;
}

bool DbfTable::begin_write(std::string& error)
{
    if (!handle_ || !writable_) {
        error = "The table file " + path_ + " cannot be written";
        return false;
    }
    return note_before_write(-1, error);
}

bool DbfTable::note_before_write(int row, std::string& error)
{
    ++data_version_;
    // Rows the statement could not read as the file holds them read as blank ones: none is written, nor put back.
    if (read_fault_ != ReadFault::none) {
        error = read_fault_message();
        return false;
    }
    if (!undo_.active) {
        if (!lock_for_statement(error)) return false;
        undo_.active = true;
        undo_.rows = count_;
        undo_.day = vsys::civil_now();
        const int fd = reader_.fd();
        // The statement found the file as it was written: what it holds is known without reading it.
        const bool known = !known_bytes_.empty() && known_signature_ == signature_;
        struct stat st {};
        undo_.size = known ? known_bytes_.size() : ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        // What the statement may have to put back must be read whole, or the statement does not start.
        bool read_failed = false;
        auto read_at = [&](std::uint64_t at, std::uint64_t n) {
            std::string bytes(static_cast<std::size_t>(n), '\0');
            const long got = n == 0 ? 0 : vsys::read_at(fd, bytes.data(), bytes.size(), at, path_);
            if (got != static_cast<long>(n)) read_failed = true;
            bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            return bytes;
        };
        const std::uint64_t data_end = static_cast<std::uint64_t>(header_length_) +
                                       static_cast<std::uint64_t>(count_) * static_cast<std::uint64_t>(record_length_);
        // Normally the one end-of-file byte; whatever a writer left there goes back as it was.
        undo_.tail_at = data_end;
        const std::uint64_t tail = undo_.size > data_end ? std::min<std::uint64_t>(undo_.size - data_end, 1 << 20) : 0;
        if (undo_.size <= kWholeReadBytes) {
            // A small file is read in one piece, head and tail together.
            const std::string whole = known ? std::move(known_bytes_) : read_at(0, undo_.size);
            known_bytes_.clear();
            undo_.head = whole.substr(0, 32);
            if (tail) undo_.tail = whole.size() > data_end ? whole.substr(static_cast<std::size_t>(data_end)) : std::string();
        } else {
            undo_.head = read_at(0, std::min<std::uint64_t>(32, undo_.size));
            if (tail) undo_.tail = read_at(data_end, tail);
        }
        if (read_failed) {
            undo_ = Undo{};
            lock_.release();
            io_failed(error);
            return false;
        }
    } else if (row < 0 && !undo_.journaled && undo_.appended + undo_.records.size() >= 1) {
        // A second row is about to reach the file: from here on a crash must find the journal.
        if (!journal_now(error, 1)) return false;
    } else if (row < 0 && undo_.journaled && static_cast<std::uint64_t>(undo_.appended) + 1 > undo_.append_bound) {
        // Rows past what the journal allows would be taken for another program's after a crash.
        if (!journal_bound_now(error, 1)) return false;
    }
    if (row >= 0 && row < undo_.rows && !undo_.records.count(row)) {
        // Memory holds what the file holds, but for changes of this statement, noted before they are made.
        const char* before = record(row);
        if (read_fault_ != ReadFault::none) {
            error = read_fault_message();
            return false;
        }
        undo_.records.emplace(row, std::string(before, static_cast<std::size_t>(record_length_)));
        ++undo_.unjournaled;
    }
    return true;
}

void DbfTable::io_failed(std::string& error)
{
    // What reached the disk is unknown: the file is read again before the next statement.
    signature_ = FileSignature{};
    error = "Writing to " + path_ + " failed";
}

bool DbfTable::flush(std::string& error)
{
    if (!dirty_ || !handle_) return true;
    dirty_ = false;
    t_io_failed = false;
    DBFHandle h = static_cast<DBFHandle>(handle_);
    // A statement of several rows changes nothing in place before its journal holds what it overwrites.
    if (undo_.active && undo_.appended + undo_.records.size() > 1 && (!undo_.journaled || undo_.unjournaled > 0) &&
        !journal_now(error)) {
        signature_ = FileSignature{};
        return false;
    }
    stamp_day(h, undo_.active ? undo_.day : vsys::civil_now());
    // The header and shapelib's pending record first, so the flags are the last word on their rows.
    if (!write_last_record(h)) {
        t_io_failed = true;
    } else if (!write_noted_header()) {
        DBFUpdateHeader(h);
    }
    if (!t_io_failed && undo_.appended == 0) after_first_write();
    if (!t_io_failed && !write_deletions()) t_io_failed = true;
    if (!t_io_failed && flush_through(h) != 0) t_io_failed = true;
    // What the journal can take back is on disk before the journal goes.
    if (!t_io_failed && !sync_if_journaled()) t_io_failed = true;
    if (t_io_failed) {
        io_failed(error);
        return false;
    }
    // Of the file written, through its open handle.
    if (auto sig = open_file_signature(file_of(dbf_file(h))->fd)) {
        signature_ = *sig;
        signature_seen_ns_ = file_clock_ns();
    }
    // An append of a key not below the last carries the note on to the file as it is now.
    write_order_note(true);
    return true;
}

bool DbfTable::write_noted_header()
{
    DBFHandle h = static_cast<DBFHandle>(handle_);
    if (!undo_.active) return false;
    // shapelib's rewrite of the date and the record count, on the header as the statement noted it before
    // its first write (its writes never touch it) rather than read once more.
    std::string head = undo_.head;
    if (!rewritten_header(h, head)) return false;
    // As in shapelib, a failing call is known from the hooks (after one, the file refuses every other).
    write_through(h, 0, head.data(), 32);
    flush_through(h);
    return true;
}

}  // namespace vsql
