// Settling the kept rows of runs a command deletes or replaces: forgotten under the writers' turn, or kept behind.
#include "core/owed_runs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/sql/table_lock.h"
#include "platform/sys/file.h"
#include "platform/sys/files.h"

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

bool OwedRunsTurn::forget(const std::function<bool(const OwedRow&)>& which, std::string& why, int* forgotten)
{
    OwedLogContents log;
    if (!read_owed_log(dir_, log, why)) return false;
    std::vector<std::uint64_t> marks;
    for (const OwedEntry& entry : log.owed)
        if (which(entry.row)) marks.push_back(entry.at);
    // One append: a failure forgets none of them.
    if (vsys::Result marked = mark_owed_rows_written(dir_, marks); !marked) {
        why = marked.error;
        return false;
    }
    if (forgotten) *forgotten += static_cast<int>(marks.size());
    return true;
}

bool OwedRunsTurn::keep(const std::vector<OwedRow>& rows, std::string& why)
{
    vsys::Result kept = append_owed_rows(dir_, rows);
    if (!kept) why = kept.error;
    return static_cast<bool>(kept);
}

bool OwedRunsTurn::made(const std::vector<OwedRow>& rows, std::string& why)
{
    if (rows.empty()) return true;
    return forget([&](const OwedRow& row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); }, why);
}
