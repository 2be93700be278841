// Settling the kept rows of runs a command deletes or replaces: forgotten under the writers' turn, or kept behind.
#include "core/owed_runs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/globals.h"
#include "core/owed_log_reader.h"
#include "core/owed_rows.h"
#include "core/table_roles.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

OwedRunsTurn::OwedRunsTurn(const std::string& dir) : dir_(dir)
{
    const std::string path = owed_log_path(dir);
    // The writers' turn is a lock on the log: an empty log is made to hold it (an empty log owes nothing).
    if (!vsys::file_exists(path)) {
        const int fd = vsys::open_fd(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666, path);
        if (fd < 0) {
            why_ = "Cannot write " + path + " (" + std::strerror(errno) + ")";
            return;
        }
        ::close(fd);
    }
    vsql::LockWaitCap* outer = vsql::LockWaitCap::current();
    const double wait = outer ? outer->seconds() : vsql::statement_lock_wait();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        lock_.emplace(dir);
        if (lock_->holds()) break;
        lock_.reset();
        if (std::chrono::steady_clock::now() > until) {
            why_ = "The rows kept for the tables in " + path + " are being written by another program";
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::milliseconds(20));
    }
    holds_ = true;
}

bool OwedRunsTurn::read_on(const std::function<void(const OwedEntry&)>& each, std::string& why)
{
    const std::uint64_t from = index_.read_to();
    if (!read_owed_log_index(dir_, index_, UINT64_MAX, why)) return false;
    // Read anew from its start (another file): every row is looked at again.
    const std::uint64_t first = index_.read_to() < from ? 0 : from;
    const std::vector<OwedLogIndex::Kept>& kept = index_.kept();
    auto it = std::lower_bound(kept.begin(), kept.end(), first,
                               [](const OwedLogIndex::Kept& k, std::uint64_t at) { return k.at < at; });
    if (it == kept.end()) return true;
    OwedLogRows rows(dir_);
    for (std::size_t i = static_cast<std::size_t>(it - kept.begin()); i < kept.size(); ++i) {
        if (kept[i].written) continue;
        OwedEntry entry;
        entry.at = kept[i].at;
        if (!rows.row_at(entry.at, entry.row, why)) return false;
        each(entry);
    }
    return true;
}

bool OwedRunsTurn::forget(const std::vector<std::uint64_t>& at, std::string& why)
{
    if (at.empty()) return true;
    if (vsys::Result marked = mark_owed_rows_written(dir_, at); !marked) {
        why = marked.error;
        return false;
    }
    for (std::uint64_t place : at) index_.mark(place);
    return true;
}

bool OwedRunsTurn::keep(const std::vector<OwedRow>& rows, std::string& why)
{
    vsys::Result kept = append_owed_rows(dir_, rows);
    if (!kept) why = kept.error;
    return static_cast<bool>(kept);
}

namespace {

// How many rows of the log are kept for `run`, how many in all, and the table of the first; false when the log cannot
// be read. From the writer's index, read on from where it stopped: never the whole log row by row at each batch.
bool kept_of_run(int run, std::size_t& of_run, std::size_t& all, std::string& table, std::string& why)
{
    of_run = 0;
    table.clear();
    const OwedLogIndex* index = owed_log_read_to_end(why);
    if (!index) return false;
    all = static_cast<std::size_t>(index->owed());
    for (const OwedLogIndex::Kept& kept : index->kept())
        if (!kept.written && kept.run == run && ++of_run == 1) table = index->table(kept.table);
    return true;
}

}  // namespace

bool write_kept_rows_of_run(int run, std::string& why)
{
    if (!any_rows_owed()) return true;
    std::size_t of_run = 0, all = 0, all_before = 0;
    std::string table;
    // Each pass writes a batch; two passes that write nothing mean a table still refuses them.
    for (int idle = 0; idle < 2;) {
        if (!kept_of_run(run, of_run, all, table, why)) return false;
        if (of_run == 0) return true;
        if (all_before != 0 && all >= all_before) ++idle;
        all_before = all;
        if (write_owed_rows()) return true;
    }
    if (!kept_of_run(run, of_run, all, table, why)) return false;
    if (of_run == 0) return true;
    std::string because = rows_owed_because(table);
    why = vsys::strprintf("%zu %s of run %d %s kept for %s", of_run, of_run == 1 ? "row" : "rows", run,
                          of_run == 1 ? "is" : "are", table_role(table).c_str());
    if (!because.empty()) why += " (" + because + ")";
    return false;
}
