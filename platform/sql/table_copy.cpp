// Whole-table replacements that take their turn on the files involved.
#include "platform/sql/table_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sql/table_journal.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/file.h"

namespace vsql {
namespace {

std::string refused(const std::string& path, const std::string& why)
{
    return "Replacing " + path + " was refused: " + why + ". Nothing was changed.";
}

}  // namespace

ReplacementTurn::~ReplacementTurn()
{
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

bool ReplacementTurn::take(const std::string& path, std::string& error)
{
    const int fd = vsys::open_fd(path, O_RDWR | O_CLOEXEC, 0, path);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        error = "The table file " + path + " cannot be written: " + std::strerror(errno);
        return false;
    }
    ReplacementTurn held;
    held.fd_ = fd;
    if (!lock_table_file(fd, LockKind::exclusive, pack_lock_wait(), path)) {
        error = refused(path, "another program is writing the table");
        return false;
    }
    if (journal_exists(path)) {
        error = refused(path, "a statement cut short in it is still to be taken back");
        return false;
    }
    std::swap(fd_, held.fd_);
    return true;
}

bool copy_table_file(const std::string& from, const std::string& to, std::string& error)
{
    std::string content;
    {
        const int fd = vsys::open_fd(from, O_RDONLY | O_CLOEXEC, 0, from);
        if (fd < 0) {
            error = "The table file " + from + " cannot be read: " + std::strerror(errno);
            return false;
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } source{fd};
        if (!lock_table_file(fd, LockKind::shared, pack_lock_wait(), from)) {
            error = refused(to, "another program is writing " + from);
            return false;
        }
        // The program that opens the table next takes the statement back; a copy now would keep it half done.
        if (journal_exists(from)) {
            error = refused(to, "a statement cut short in " + from + " is still to be taken back");
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = "The table file " + from + " cannot be read: " + std::strerror(errno);
            return false;
        }
        content.resize(static_cast<std::size_t>(st.st_size));
        if (vsys::read_at(fd, content.data(), content.size(), 0, from) != static_cast<long>(content.size())) {
            error = "The table file " + from + " cannot be read";
            return false;
        }
    }
    ReplacementTurn turn;
    if (!turn.take(to, error)) return false;
    vsys::Result written = vsys::write_file_atomic(to, content);
    if (!written) {
        error = written.error;
        return false;
    }
    return true;
}

}  // namespace vsql
