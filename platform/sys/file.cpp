// The fault-checked file: each operation asks the plan once, then does the real call.
#include "platform/sys/file.h"

#include "platform/sys/confine.h"
#include "platform/sys/fault_plan.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vsys {
namespace {

// Any 'w', 'a' or '+' in the mode counts as writing, so "r+" asks the plan for a create while "r"
// and "rb" do not.
bool writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

// True when the plan fails this call; errno then says what the plan chose, else what a full disk would.
bool injected(FileOp op, const std::string& path, int error = ENOSPC)
{
    int chosen = 0;
    if (!file_fault(op, path, &chosen)) return false;
    // The plan's own errno wins; when it chose none, the caller's default is used (ENOSPC, EIO for
    // reads, EACCES for removals).
    errno = chosen != 0 ? chosen : error;
    return true;
}

}  // namespace

File File::open(const std::string& path, const char* mode)
{
    // The plan is asked before fopen, so an injected fault returns an empty File without the file
    // being made or truncated.
    if (writes(mode) && injected(FileOp::create, path)) return {};
    return File(open_file(path, mode), path);
}

File File::open_confined(const std::string& path, const char* mode)
{
    if (writes(mode) && injected(FileOp::create, path)) return {};
    return File(vsys::open_confined(path, mode), path);
}

File File::create_new(const std::string& path)
{
    if (injected(FileOp::create, path)) return {};
    // O_EXCL makes the call fail with EEXIST when the path exists; the 0666 mode is narrowed by
    // the umask.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return {};
    std::FILE* f = ::fdopen(fd, "wb+");
    if (!f) {
        // close and unlink may overwrite errno, so the fdopen error is saved first; the file just
        // made is removed so nothing is left behind.
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
        return {};
    }
    return File(FilePtr(f), path);
}

bool File::write(const void* data, std::size_t size)
{
    if (!stream_) return false;
    bool cut = false;
    // A full disk planned by bytes lets through what fits, as a real one does.
    const std::size_t allowed = file_write_allowance(size, path_, &cut);
    errno = 0;
    // errno is cleared first so that a short fwrite that sets none is reported as EIO below.
    const bool all = allowed == 0 || std::fwrite(data, 1, allowed, stream_.get()) == allowed;
    if (cut) {
        errno = ENOSPC;
        return false;
    }
    if (!all && errno == 0) errno = EIO;
    return all;
}

std::size_t File::read(void* data, std::size_t size, std::size_t count)
{
    if (!stream_ || injected(FileOp::read, path_, EIO)) return 0;
    return std::fread(data, size, count, stream_.get());
}

bool File::seek(long offset, int whence)
{
    if (!stream_ || injected(FileOp::seek, path_)) return false;
    return std::fseek(stream_.get(), offset, whence) == 0;
}

long File::tell()
{
    // tell is asked of the plan as a seek, not as an operation of its own.
    if (!stream_ || injected(FileOp::seek, path_)) return -1;
    return std::ftell(stream_.get());
}

bool File::flush()
{
    if (!stream_ || injected(FileOp::flush, path_)) return false;
    return std::fflush(stream_.get()) == 0;
}

bool File::sync()
{
    // flush asks the plan under flush; the fsync after it has no plan check of its own.
    if (!flush()) return false;
    return ::fsync(::fileno(stream_.get())) == 0;
}

bool File::truncate(long size)
{
    if (!stream_ || size < 0) return false;
    // Buffered bytes are discarded so they cannot be written past the new end later; ftruncate
    // leaves the position alone, hence the fseek to `size`.
    __fpurge(stream_.get());
    if (::ftruncate(::fileno(stream_.get()), size) != 0) return false;
    return std::fseek(stream_.get(), size, SEEK_SET) == 0;
}

bool File::close()
{
    // A File without a stream closes successfully.
    if (!stream_) return true;
    bool ok = flush();
    int saved = ok ? 0 : errno;
    // The stream is released so fclose runs exactly once whatever the plan says; `saved` keeps a
    // flush error, replaced by an injected close fault, and takes an fclose error only when
    // nothing failed before.
    std::FILE* raw = stream_.release();
    if (injected(FileOp::close, path_)) {
        ok = false;
        saved = errno;
    }
    if (std::fclose(raw) != 0 && ok) {
        ok = false;
        saved = errno ? errno : EIO;
    }
    if (!ok) errno = saved;
    return ok;
}

bool rename_file(const std::string& from, const std::string& to)
{
    // The plan is asked with the destination, so a fault's path filter matches the name being
    // given.
    if (injected(FileOp::rename, to)) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool rename_no_replace(const std::string& from, const std::string& to)
{
    if (injected(FileOp::rename, to)) return false;
    // link fails with EEXIST when `to` exists, which makes the naming exclusive; the old name is
    // then unlinked without checking its result.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // When link fails for another reason, an exclusive rename is tried next.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    struct stat st {};
    // lstat, not stat, so a symbolic link at `to`, even a dangling one, counts as present.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

long read_at(int fd, void* data, std::size_t size, std::uint64_t at, const std::string& path, std::string_view known)
{
    if (injected(FileOp::read, path, EIO)) return -1;
    // The plan is asked before this, so a copy from `known` can be failed too. Example: known
    // holds 4096 bytes; a read of 100 at 4000 ends at 4100, past it, so pread is used.
    if (at + size <= known.size()) {
        std::memcpy(data, known.data() + at, size);
        return static_cast<long>(size);
    }
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = ::pread(fd, static_cast<char*>(data) + got, size - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        // A failing disk is no end of the file: the caller must not take what was read for all there is.
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
}

long write_at(int fd, const void* data, std::size_t size, std::uint64_t at, const std::string& path)
{
    // file_fault, not the byte allowance: a disk-full budget fails this call only after another
    // write has crossed it.
    if (injected(FileOp::write, path)) return -1;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t r = ::pwrite(fd, static_cast<const char*>(data) + done, size - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        // A zero-byte write or an error ends the loop; the count so far is returned and pwrite's
        // errno is left as it was.
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
}

bool seek_at(const std::string& path) { return !injected(FileOp::seek, path); }

bool flush_at(const std::string& path) { return !injected(FileOp::flush, path); }

bool sync_data(int fd, const std::string& path) { return !injected(FileOp::flush, path) && ::fdatasync(fd) == 0; }

int open_fd(const std::string& path, int flags, unsigned mode, const std::string& planned)
{
    // O_TMPFILE includes the O_DIRECTORY bits, so all of its bits must be set; a plain directory
    // open does not count as a create.
    const bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    if (creates && injected(FileOp::create, planned)) return -1;
    return ::open(path.c_str(), flags, static_cast<mode_t>(mode));
}

bool close_fd(int fd, const std::string& path)
{
    // The descriptor is closed before the plan is asked, so it is released even when the plan
    // fails the call.
    const bool closed = ::close(fd) == 0;
    return closed && !injected(FileOp::close, path);
}

bool seek_fd(int fd, std::uint64_t at, const std::string& path)
{
    return !injected(FileOp::seek, path) && ::lseek(fd, static_cast<off_t>(at), SEEK_SET) >= 0;
}

bool write_all(int fd, const void* data, std::size_t size, const std::string& path)
{
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        bool failed = false;
        // Each pass asks for an allowance on what is still unwritten; a cut write puts its allowed
        // bytes and then returns false with ENOSPC.
        const std::size_t allowed = file_write_allowance(size - done, path, &failed);
        const ssize_t w = allowed > 0 ? ::write(fd, bytes + done, allowed) : 0;
        if (w < 0 && errno == EINTR) continue;
        if (w > 0) done += static_cast<std::size_t>(w);
        if (failed || w <= 0) {
            if (failed) errno = ENOSPC;
            return false;
        }
    }
    return true;
}

bool truncate_fd(int fd, std::uint64_t size, const std::string& path)
{
    return !injected(FileOp::write, path) && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool sync_directory_fd(int dir_fd, const std::string& path)
{
    // EINVAL from fsync means the file system cannot sync a directory, which counts as done.
    return !injected(FileOp::sync_directory, path) && (::fsync(dir_fd) == 0 || errno == EINVAL);
}

bool create_directory(const std::string& path, unsigned mode)
{
    return !injected(FileOp::create, path) && ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool unlink_file(const std::string& path) { return !injected(FileOp::remove, path, EACCES) && ::unlink(path.c_str()) == 0; }

bool empty_file(const std::string& path)
{
    if (injected(FileOp::remove, path, EACCES)) return false;
    // O_NOFOLLOW makes a symbolic link at `path` fail the open rather than truncate its target; a
    // failing close fails the call too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    bool ok = fd >= 0 && ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace vsys
