// How a table shares its file with other programs: statement locks, the still-as-read check, the journal.
#include <shapefil.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/sql/dbf_table.h"

#include <cstring>
#include "platform/sql/dbf_hooks.h"
#include "platform/sql/dbf_shapelib.h"
#include "platform/sql/table_version.h"
#include "platform/sys/dir_handle.h"
#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/message_box.h"

namespace vsql {
namespace {

std::function<void(const std::string&)>& after_first_write_hook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::function<void(const std::string&)>& before_settle_hook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::function<void(const std::string&)>& before_first_lock_hook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

}  // namespace

LockBound LockBound::for_pack()
{
    const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(pack_lock_wait()));
    return LockBound{std::chrono::steady_clock::now() + wait};
}

double LockBound::seconds() const
{
    if (!pack_until) return statement_lock_wait();
    return std::max(0.0, std::chrono::duration<double>(*pack_until - std::chrono::steady_clock::now()).count());
}

std::string LockBound::refusal(const std::string& path) const
{
    if (pack_until) return "Packing " + path + " was refused: another program is writing the table. Nothing was changed.";
    return "The table file " + path + " is being written by another program";
}

void DbfTable::set_before_first_lock(std::function<void(const std::string& path)> hook)
{
    before_first_lock_hook() = std::move(hook);
}

void DbfTable::set_after_first_write(std::function<void(const std::string& path)> hook)
{
    after_first_write_hook() = std::move(hook);
}

void DbfTable::after_first_write() const
{
    if (after_first_write_hook()) after_first_write_hook()(path_);
}

int DbfTable::open_file()
{
    // In a directory held by handle a table file that is a link is refused: it could lead out of it.
    const int nofollow = vsys::is_handle_path(path_) ? O_NOFOLLOW : 0;
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | nofollow);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | nofollow);
    return fd;
}

namespace {

// The name still leads to the file open as `fd`.
bool at_its_name(int fd, const std::string& path)
{
    struct stat held {};
    auto now = file_signature(path);
    return ::fstat(fd, &held) == 0 && now && now->device == static_cast<std::uint64_t>(held.st_dev) &&
           now->inode == static_cast<std::uint64_t>(held.st_ino);
}

bool writable_fd(int fd) { return (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR; }

void tell_user(const std::string& text) { vsys::message_box("Database Error", text); }

// The rows a journal lets its statement append: a few dozen, then twice what it appended. A crash leaves rows another
// program appends afterwards to be cut away as the statement's only up to there.
constexpr std::uint64_t kFirstAppendBound = 64;

std::uint64_t append_bound_for(std::uint64_t rows) { return rows == 0 ? 0 : std::max(kFirstAppendBound, 2 * rows); }

}  // namespace

void DbfTable::set_before_settle(std::function<void(const std::string& path)> hook)
{
    before_settle_hook() = std::move(hook);
}

DbfTable::Settled DbfTable::settle(int fd, HeldLock& lock, std::string& error, const LockBound& bound)
{
    if (before_settle_hook()) before_settle_hook()(path_);
    const std::string busy = bound.refusal(path_);
    if (!lock.take(fd, LockKind::shared, bound.seconds(), path_)) {
        error = busy;
        return Settled::failed;
    }
    // Opened just before another file took the name (a Pack, a copy): whatever is beside the name is that file's.
    if (!at_its_name(fd, path_)) {
        lock.release();
        return Settled::moved;
    }
    const bool journal = journal_exists(path_);
    std::vector<std::string> litter;
    if (!litter_cleared_) litter = table_litter(path_);
    // Litter found stays to be cleared by an opening that finds the table free, be it a later one.
    if (litter.empty()) litter_cleared_ = true;
    if (!journal && litter.empty()) return Settled::ok;
    if (!writable_fd(fd)) {
        litter_cleared_ = true;
        if (!journal) return Settled::ok;
        lock.release();
        error = "The table file " + path_ + " is not used: a statement in it was cut short, and it cannot be taken back " +
                "because the file or its folder cannot be written (read-only). Its journal is " + journal_path(path_) + ".";
        return Settled::failed;
    }
    // A live statement holds the lock as long as its journal exists: this one's statement was cut short. What was left
    // beside the table waits for no other program: it is cleared by the next opening that finds the table free.
    lock.release();
    if (!lock.take(fd, LockKind::exclusive, journal ? bound.seconds() : 0.0, path_)) {
        if (journal) {
            error = busy;
            return Settled::failed;
        }
    } else if (!at_its_name(fd, path_)) {
        lock.release();
        return Settled::moved;
    } else {
        for (const std::string& name : litter) (void)vsys::unlink_file(name);
        litter_cleared_ = true;
        if (!take_back_cut_statement(fd, error)) {
            lock.release();
            return Settled::failed;
        }
    }
    if (lock.take(fd, LockKind::shared, bound.seconds(), path_)) return Settled::ok;
    error = busy;
    return Settled::failed;
}

bool DbfTable::take_back_cut_statement(int fd, std::string& error)
{
    const std::string journal_name = journal_path(path_);
    Journal journal;
    JournalFit fit = JournalFit::other;
    const JournalRead read = read_journal(path_, journal);
    switch (read) {
    case JournalRead::none: return true;
    case JournalRead::empty:
        // Emptied by a statement that could not remove it: that statement stands.
        (void)drop_journal(path_);
        return true;
    case JournalRead::unreadable:
        // It may hold what puts the table back: the table is not used until it can be read.
        error = "The journal " + journal_name + " of the table cannot be read (" + std::strerror(errno) + ")";
        return false;
    case JournalRead::damaged: break;
    case JournalRead::whole:
        fit = journal_fit(fd, path_, journal);
        if (fit == JournalFit::unread) {
            // Nothing is known of the file: neither replayed nor set aside, the journal is tried again at the next
            // opening, and the table is not used meanwhile.
            error = "The table file " + path_ + " cannot be read (" + std::strerror(errno) + ") to take back the statement cut "
                    "short in it";
            return false;
        }
        if (fit != JournalFit::whole && fit != JournalFit::in_place) break;
        if (!apply_journal(fd, path_, journal, error, fit == JournalFit::in_place)) return false;
        if (!drop_journal(path_)) {
            error = "The journal " + journal_name + " was replayed but cannot be removed";
            return false;
        }
        return true;
    }
    // Replayed, it would undo what is not the statement's, or only part of the statement: kept for a person to see.
    const bool damaged = read == JournalRead::damaged;
    const std::string aside = set_journal_aside(path_, damaged ? ".DAMAGED" : ".NOT-APPLIED");
    if (aside.empty()) {
        error = "The journal " + journal_name + " of a statement cut short in " + path_ + " cannot be applied and cannot be set " +
                "aside (" + std::strerror(errno) + "): the table is not used until the journal is moved away";
        return false;
    }
    const std::string table = vsys::path_filename(path_);
    if (damaged)
        tell_user("The journal of a statement cut short in the table " + table + " is damaged, so the statement could not be "
                  "taken back: the table may hold half of that statement. The journal is kept as " + aside + ".");
    else if (fit == JournalFit::unproven)
        tell_user("A statement cut short in the table " + table + " was not taken back: its journal was written by an earlier "
                  "version of the program, which kept too little to tell whether it belongs to the table file as it is now. "
                  "The table may hold half of that statement. The journal is kept as " + aside + ".");
    else if (fit == JournalFit::grown)
        tell_user("A statement cut short in the table " + table + " was not taken back: another program added rows to the "
                  "table since, which cannot be told from the rows the statement added. The table may hold half of that "
                  "statement. Its journal is kept as " + aside + ".");
    else
        tell_user("A statement cut short in the table " + table + " was not taken back: the table file was replaced, made "
                  "anew or copied over since, and the statement's journal belongs to the file that was there before. The "
                  "table is used as it is now. The journal is kept as " + aside + ".");
    return true;
}

bool DbfTable::file_as_read() const
{
    struct stat held {};
    if (!reader_ || ::fstat(reader_.fd(), &held) != 0) return false;
    // Another file under the name (packed, copied, restored): never written through the old descriptor.
    auto now = file_signature(path_);
    if (!now || now->device != held.st_dev || now->inode != held.st_ino || !(*now == signature_)) return false;
    // Equal times may hide a change within their second: the change count tells.
    return !times_may_hide_change(signature_, signature_seen_ns_) || read_change_count(path_) == stamp_;
}

bool DbfTable::lock_for_statement(std::string& error)
{
    if (before_first_lock_hook()) before_first_lock_hook()(path_);
    if (!reader_ || !lock_.take(reader_.fd(), LockKind::exclusive, statement_lock_wait(), path_)) {
        error = "The table file " + path_ + " is being written by another program";
        return false;
    }
    // A journal under the lock was left by a statement cut short: the file is put back before it is written.
    if (file_as_read() && !journal_exists(path_)) {
        // Counted on before the first write: a crash after it costs the other program one reading more.
        if (!coarse_times(signature_) || write_change_count(path_, stamp_ + 1)) {
            if (coarse_times(signature_)) ++stamp_;
            return true;
        }
        lock_.release();
        error = "Writing to " + path_ + " failed";
        return false;
    }
    // Nothing of this statement is written over the other program's change: it runs again on the file as it is.
    lock_.release();
    changed_by_other_ = true;
    signature_ = FileSignature{};
    error = "The table file " + path_ + " was changed by another program";
    return false;
}

bool DbfTable::journal_of(const Undo& undo, Journal& journal) const
{
    journal = Journal{};
    journal.size = undo.size;
    if (!undo.tail.empty()) journal.pieces.emplace_back(undo.tail_at, undo.tail);
    for (const auto& [row, bytes] : undo.records) {
        const std::uint64_t at = static_cast<std::uint64_t>(header_length_) + static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(record_length_);
        journal.pieces.emplace_back(at, bytes);
        // As memory holds it now: as the statement writes it.
        journal.written.emplace_back(at, journal_hash(record(row), static_cast<std::size_t>(record_length_)));
    }
    // The header last: its record count is the last word on which rows the table has.
    if (!undo.head.empty()) journal.pieces.emplace_back(0, undo.head);
    // The day the statement dates the header with: a header of another day is another file's.
    journal.written.emplace_back(0, header_date(undo.day.year - 1900, undo.day.month, undo.day.day));
    // What tells this file, as the statement found it, from any other put under its name before the journal is read.
    journal.identified = true;
    journal.rows = static_cast<std::uint64_t>(undo.rows);
    journal.header_length = static_cast<std::uint64_t>(header_length_);
    journal.record_length = static_cast<std::uint64_t>(record_length_);
    journal.append_bound = undo.append_bound;
    journal.appended_rows = undo.appended_hashed;
    journal.appended_hash = undo.appended_hash;
    return identify_file(reader_.fd(), path_, journal);
}

bool DbfTable::journal_now(std::string& error, int appending)
{
    undo_.append_bound = append_bound_for(static_cast<std::uint64_t>(undo_.appended + appending));
    Journal journal;
    if (!journal_of(undo_, journal)) {
        io_failed(error);
        return false;
    }
    if (!write_journal(path_, journal, error, &undo_.bound)) return false;
    undo_.journaled = true;
    undo_.unjournaled = 0;
    return true;
}

bool DbfTable::journal_bound_now(std::string& error, int appending)
{
    // The journal names the rows appended so far by their hash: they reach the disk first, shapelib's last one too.
    DBFHandle h = static_cast<DBFHandle>(handle_);
    t_io_failed = false;
    if (!write_last_record(h) || flush_through(h) != 0 || t_io_failed || !vsys::sync_data(reader_.fd(), path_)) {
        io_failed(error);
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(record_length_);
    for (; undo_.appended_hashed < static_cast<std::uint64_t>(undo_.appended); ++undo_.appended_hashed)
        undo_.appended_hash = journal_hash_on(undo_.appended_hash, record(undo_.rows + static_cast<int>(undo_.appended_hashed)), bytes);
    // The first bound stays small, so that its rewrite names rows that tell the statement's from a program's that
    // writes over them after a kill; this one allows for every row the statement said it may append.
    const std::uint64_t wanted = static_cast<std::uint64_t>(undo_.appended + appending);
    const std::uint64_t bound = std::max(append_bound_for(wanted), expected_appends_ >= wanted ? expected_appends_ : 0);
    if (!write_journal_bound(path_, undo_.bound, bound, undo_.appended_hashed, undo_.appended_hash, error)) return false;
    undo_.append_bound = bound;
    return true;
}

bool DbfTable::sync_if_journaled()
{
    if (!undo_.journaled) return true;
    return vsys::sync_data(reader_.fd(), path_);
}

bool DbfTable::end_statement()
{
    const bool kept = !undo_.journaled || drop_journal(path_);
    undo_ = Undo{};
    lock_.release();
    return kept;
}

bool DbfTable::keep_changes(std::string& error)
{
    if (end_statement()) return true;
    // The journal left behind takes the statement back at the table's next opening: it did not happen.
    error = "The journal " + journal_path(path_) + " cannot be removed; the statement's changes will be taken back "
            "at the next opening of the table";
    return false;
}

bool DbfTable::undo_changes(std::string& error)
{
    // Memory holds only what the file held unless the statement wrote; a file another program changed or holds is
    // read again by the next statement (not waited for once more now).
    const bool read_again = undo_.active;
    std::vector<int> put_back;
    for (const auto& [row, before] : undo_.records) put_back.push_back(row);
    const bool ok = take_back(error);
    // Memory follows the file again; a file that cannot be read is found so by the next statement.
    std::string ignored;
    if (read_again && !load(ignored)) signature_ = FileSignature{};
    // The rows put back are this program's doing too.
    else if (ok)
        for (const int row : put_back)
            if (row < count_) note_written_here(row);
    return ok;
}

bool DbfTable::take_back(std::string& error)
{
    if (!undo_.active) {
        (void)end_statement();
        return true;
    }
    Undo undo = std::move(undo_);
    undo_ = Undo{};
    // Nothing more of this statement may reach the file through shapelib.
    if (auto* h = static_cast<DBFHandle>(handle_)) {
        forget_current_record(h);
        skip_header_rewrite(h);
    }
    dirty_ = false;
    pending_deletes_.clear();
    close_handle();
    // Through a journal, so that a crash or a failed write here still leaves the file to be put back at its
    // next opening; through the descriptor held, which never reaches another file under the name.
    Journal journal;
    // A file that cannot be told from another is given no journal naming a file it is not: put back through the
    // descriptor only, and the statement says so.
    const bool identified = journal_of(undo, journal);
    const int cause = errno;
    std::string why;
    const bool journaled = undo.journaled || (identified && write_journal(path_, journal, why));
    bool ok = apply_journal(reader_.fd(), path_, journal, why);
    if (!identified && !undo.journaled) {
        error = "The table file " + path_ + " cannot be read to journal taking back the statement (" + std::strerror(cause) +
                "); " + (ok ? "it was put back as it was before the statement." : why + ".");
        lock_.release();
        return false;
    }
    // The rows the statement appended are gone, and with them no row another statement read: the others keep their
    // numbers.
    if (ok) count_ = std::min(count_, undo.rows);
    if (!ok) {
        error = why + "; it will be at the next opening of the table";
    } else if (journaled && !drop_journal(path_)) {
        // Replaying it once more puts back the same bytes: harmless, and no statement writes the table before.
        ok = false;
        error = "The table file " + path_ + " was put back as it was before the statement, but its journal " + journal_path(path_) +
                " cannot be removed; it is replayed at the next opening of the table";
    }
    lock_.release();
    return ok;
}

}  // namespace vsql
