// Temporary-then-rename file writer; every step asks the fault plan first.
#include "platform/sys/atomic_file.h"

#include "platform/sys/confine.h"
#include "platform/sys/file.h"
#include "platform/sys/format.h"
#include "platform/sys/fault_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vsys {
namespace {

// Read once: umask can only be read by setting it, which is not safe to repeat
// while other threads create files.
mode_t process_umask()
{
    // The static initialiser runs once, even with many threads. Between the two umask calls the
    // mask is 0, so a file another thread created in that moment would skip it.
    static const mode_t mask = [] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

// The rename is durable only once the directory entry is on disk too.
int sync_directory(const std::string& dir, const std::string& target)
{
    // An empty folder, as for a bare file name, means the current directory.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // errno is taken before close can change it; 0 means the folder was synced.
    const int err = sync_directory_fd(fd, target) ? 0 : errno;
    ::close(fd);
    return err;
}

}  // namespace

AtomicFile::AtomicFile(std::string target, Where where) : target_(std::move(target))
{
    if (where == Where::confined) {
        open_in_folder();
        return;
    }
    // Built by appending: GCC 12 at -O3 sees a false overlap (-Wrestrict) in "." + name + suffix.
    std::string hidden = ".";
    // For the target "out/REPORT.TXT" the pattern is "out/.REPORT.TXT.XXXXXX". mkstemp rewrites
    // the six X's in place, hence the NUL-terminated writable copy below.
    hidden += path_filename(target_);
    hidden += ".XXXXXX";
    std::string pattern = path_join(path_directory(target_), hidden);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // A create refused by the fault plan skips mkstemp and is reported as ENOSPC.
    const bool refused = file_fault(FileOp::create, target_);
    fd_ = refused ? -1 : ::mkstemp(name.data());
    if (fd_ < 0) {
        const int error = refused ? ENOSPC : errno;
        error_ = "cannot create a temporary file for \"" + target_ + "\": " + std::strerror(error);
        failed_ = true;
        return;
    }
    // temp_ is set only once the temporary exists, so the destructor unlinks only a file this
    // object made.
    temp_ = name.data();
    // Keep the permissions an ordinary new file would get.
    ::fchmod(fd_, 0666 & ~process_umask());
}

void AtomicFile::open_in_folder()
{
    const std::string dir = path_directory(target_);
    const std::string name = path_filename(target_);
    // The target itself is checked too: its folder may be a root while the name is the installation's.
    if (confined_path(target_, Access::write)) dir_fd_ = open_confined_directory(dir.empty() ? "." : dir, Access::write);
    else errno = EACCES;
    int error = dir_fd_ < 0 ? errno : 0;
    // An empty name, "." or ".." means the target names a folder, not a file.
    if (!error && (name.empty() || name == "." || name == "..")) error = EISDIR;
    if (!error && file_fault(FileOp::create, target_)) error = ENOSPC;
    // The counter is shared by every AtomicFile in the process, so two threads writing the same
    // target get different names, ".NAME.<pid>.<n>".
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; !error && fd_ < 0 && attempt < 100; ++attempt) {
        std::string hidden = "." + name + strprintf(".%d.%u", static_cast<int>(::getpid()), counter++);
        // With O_EXCL, an existing name only moves on to the next number. Any other error ends the
        // loop. After 100 clashes, error is still 0 and EEXIST is reported.
        fd_ = ::openat(dir_fd_, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Kept relative to dir_fd_ for unlinkat and renameat, so no path is resolved again.
        if (fd_ >= 0) temp_name_ = hidden;
        else if (errno != EEXIST) error = errno;
    }
    if (fd_ < 0) {
        error_ = "cannot create a temporary file for \"" + target_ + "\": " + std::strerror(error ? error : EEXIST);
        failed_ = true;
        return;
    }
    temp_ = path_join(dir, temp_name_);
    ::fchmod(fd_, 0666 & ~process_umask());
}

AtomicFile::~AtomicFile()
{
    // The temporary is closed before it is unlinked. A non-empty temp_ means commit did not rename
    // it, so the target is left alone.
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) {
        if (dir_fd_ >= 0) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
        else ::unlink(temp_.c_str());
    }
    if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool AtomicFile::write(const void* data, std::size_t size)
{
    // Once a write has failed, every later write is refused, so a file missing some bytes never
    // reaches commit.
    if (failed_ || fd_ < 0) return false;
    if (write_all(fd_, data, size, target_)) return true;
    error_ = "cannot write \"" + target_ + "\": " + std::strerror(errno);
    failed_ = true;
    return false;
}

Result AtomicFile::fail(const std::string& what, int error)
{
    failed_ = true;
    error_ = what + " \"" + target_ + "\": " + std::strerror(error);
    return Result::failure(error_);
}

Result AtomicFile::prepare()
{
    if (prepared_) return Result::success();
    if (failed_ || fd_ < 0) return Result::failure(error_.empty() ? "write failed" : error_);
    if (file_fault(FileOp::flush, target_)) return fail("cannot write", EIO);
    // fsync before the rename, so the new name never points at data that is not yet on disk.
    if (::fsync(fd_) != 0) return fail("cannot write", errno);
    const int fd = fd_;
    // fd_ is cleared before closing, so neither the destructor nor a second prepare closes it
    // again, even when close fails.
    fd_ = -1;
    if (!close_fd(fd, target_)) return fail("cannot write", errno);
    prepared_ = true;
    return Result::success();
}

Result AtomicFile::commit()
{
    if (Result r = prepare(); !r) return r;
    // After a successful commit, prepare still succeeds (prepared_), and this line refuses a
    // second rename.
    if (temp_.empty()) return Result::failure(error_.empty() ? "already committed" : error_);
    const bool refused = file_fault(FileOp::rename, target_);
    bool renamed = false;
    if (!refused)
        renamed = dir_fd_ >= 0 ? ::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, path_filename(target_).c_str()) == 0
                               : ::rename(temp_.c_str(), target_.c_str()) == 0;
    // A rename refused by the fault plan reads as EIO. temp_ stays set, so the destructor removes
    // the temporary.
    if (!renamed) return fail("cannot replace", refused ? EIO : errno);
    // The target now holds the new content; clearing temp_ keeps the destructor from unlinking and
    // makes a later commit fail.
    temp_.clear();
    const int synced = dir_fd_ < 0 ? sync_directory(path_directory(target_), target_)
                       : sync_directory_fd(dir_fd_, target_) ? 0 : errno;
    // A failed folder sync is reported even though the target is already replaced, because the
    // rename may not survive a crash.
    if (int err = synced) {
        failed_ = true;
        error_ = "cannot write \"" + target_ + "\": " + std::strerror(err);
        return Result::failure(error_);
    }
    return Result::success();
}

Result write_file_atomic(const std::string& path, const std::string& content)
{
    // Where::anywhere. On any failure the destructor removes the temporary.
    AtomicFile file(path);
    if (!file.is_open()) return Result::failure(file.error());
    if (!file.write(content)) return Result::failure(file.error());
    return file.commit();
}

}  // namespace vsys
