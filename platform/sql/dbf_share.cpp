// How a table shares its file with other programs: statement locks, the still-as-read check, the journal.
#include <shapefil.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/sql/dbf_table.h"

#include <cstring>
#include "platform/sql/dbf_shapelib.h"
#include "platform/sql/table_version.h"
#include "platform/sys/dir_handle.h"
#include "platform/sys/file.h"

namespace vsql {
namespace {

std::function<void(const std::string&)>& after_first_write_hook()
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

bool DbfTable::settle(int fd, HeldLock& lock, std::string& error, const LockBound& bound)
{
    const std::string busy = bound.refusal(path_);
    if (!lock.take(fd, LockKind::shared, bound.seconds(), path_)) {
        error = busy;
        return false;
    }
    if (!journal_exists(path_)) return true;
    // A live statement holds the lock as long as its journal exists: this one's statement was cut short.
    lock.release();
    if (!lock.take(fd, LockKind::exclusive, bound.seconds(), path_)) {
        error = busy;
        return false;
    }
    Journal journal;
    switch (read_journal(path_, journal)) {
    case JournalRead::whole:
        if (!apply_journal(fd, path_, journal, error)) return false;
        if (!drop_journal(path_)) {
            error = "The journal " + journal_path(path_) + " was replayed but cannot be removed";
            return false;
        }
        break;
    case JournalRead::torn:
        // Written only part of the way: the statement had not touched the table yet.
        drop_journal(path_);
        break;
    case JournalRead::unreadable:
        // It may hold what puts the table back: the table is not used until it can be read.
        error = "The journal " + journal_path(path_) + " of the table cannot be read (" + std::strerror(errno) + ")";
        return false;
    case JournalRead::none: break;
    }
    if (lock.take(fd, LockKind::shared, bound.seconds(), path_)) return true;
    error = busy;
    return false;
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

Journal DbfTable::journal_of(const Undo& undo) const
{
    Journal journal;
    journal.size = undo.size;
    if (!undo.tail.empty()) journal.pieces.emplace_back(undo.tail_at, undo.tail);
    for (const auto& [row, bytes] : undo.records)
        journal.pieces.emplace_back(static_cast<std::uint64_t>(header_length_) + static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(record_length_),
                                    bytes);
    // The header last: its record count is the last word on which rows the table has.
    if (!undo.head.empty()) journal.pieces.emplace_back(0, undo.head);
    return journal;
}

bool DbfTable::journal_now(std::string& error)
{
    if (!write_journal(path_, journal_of(undo_), error)) return false;
    undo_.journaled = true;
    undo_.unjournaled = 0;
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
    const bool ok = take_back(error);
    // Memory follows the file again; a file that cannot be read is found so by the next statement.
    std::string ignored;
    if (read_again && !load(ignored)) signature_ = FileSignature{};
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
    const Journal journal = journal_of(undo);
    std::string why;
    const bool journaled = undo.journaled || write_journal(path_, journal, why);
    bool ok = apply_journal(reader_.fd(), path_, journal, why);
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
