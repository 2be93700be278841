// Whole-table reads, replacements and removals that take their turn on the files involved.
#include "platform/sql/table_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/sql/dbf_table.h"
#include "platform/sql/table_journal.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

namespace vsql {
namespace {

std::string refused(const std::string& path, const std::string& why)
{
    return "Replacing " + path + " was refused: " + why + ". Nothing was changed.";
}

// A journal beside the table is a statement cut short: opening the table takes it back, as the next opening by
// either program would. Done before this takes the table's lock, which the opening needs too.
void take_back_cut_statement(const std::string& path)
{
    if (!journal_exists(path)) return;
    std::string ignored;
    (void)DbfTable::open(path, ignored);
}

// Written beside and renamed over under a name of the copy's own: what a copy cut short leaves is cleared by the
// table's next opening, while a temporary of the same shape another writer may still be writing is not.
bool put_copy(const std::string& to, const std::string& content, std::string& error)
{
    static std::atomic<unsigned> made{0};
    const std::string dir = vsys::path_directory(to);
    std::string temp;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        const std::string name = copy_temp_prefix(to) + vsys::strprintf("%d.%u", static_cast<int>(::getpid()), made++);
        temp = dir.empty() ? name : vsys::path_join(dir, name);
        fd = vsys::open_fd(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666, to);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot create a temporary file for \"" + to + "\": " + std::strerror(errno);
        return false;
    }
    bool ok = vsys::write_all(fd, content.data(), content.size(), to) && vsys::sync_data(fd, to);
    if (!vsys::close_fd(fd, to)) ok = false;
    ok = ok && vsys::rename_file(temp, to);
    if (!ok) {
        error = "cannot write \"" + to + "\": " + std::strerror(errno);
        (void)vsys::unlink_file(temp);
        return false;
    }
    // The new name must survive a power loss as well as the bytes.
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dfd >= 0 && vsys::sync_directory_fd(dfd, to);
    if (dfd >= 0) ::close(dfd);
    if (!ok) error = "cannot write \"" + to + "\": " + std::strerror(errno);
    return ok;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);  // its lock goes with it
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

ReplacementTurn::~ReplacementTurn()
{
    if (fd_ >= 0) ::close(fd_);
}

bool ReplacementTurn::take(const std::string& path, std::string& error)
{
    take_back_cut_statement(path);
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
        error = refused(path, "a statement cut short in it could not be taken back");
        return false;
    }
    std::swap(fd_, held.fd_);
    return true;
}

bool read_table_file(const std::string& path, std::string& content, std::string& error)
{
    take_back_cut_statement(path);
    const Descriptor fd(vsys::open_fd(path, O_RDONLY | O_CLOEXEC, 0, path));
    if (fd.get() < 0) {
        error = "The table file " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    if (!lock_table_file(fd.get(), LockKind::shared, pack_lock_wait(), path)) {
        error = "The table file " + path + " was not read: another program is writing it. Nothing was changed.";
        return false;
    }
    // Read now, the statement would be kept half done.
    if (journal_exists(path)) {
        error = "The table file " + path + " was not read: a statement cut short in it could not be taken back. "
                "Nothing was changed.";
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = "The table file " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    content.resize(static_cast<std::size_t>(st.st_size));
    if (vsys::read_at(fd.get(), content.data(), content.size(), 0, path) != static_cast<long>(content.size())) {
        error = "The table file " + path + " cannot be read";
        return false;
    }
    return true;
}

bool copy_table_file(const std::string& from, const std::string& to, std::string& error)
{
    std::string content;
    if (!read_table_file(from, content, error)) return false;
    ReplacementTurn turn;
    if (!turn.take(to, error)) return false;
    return put_copy(to, content, error);
}

bool remove_table_file(const std::string& path, std::string& error)
{
    ReplacementTurn turn;
    if (!turn.take(path, error)) return false;
    vsys::Result gone = vsys::delete_file_if_present(path);
    if (!gone) {
        error = gone.error;
        return false;
    }
    return true;
}

}  // namespace vsql
