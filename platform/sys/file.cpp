// The fault-checked file: each operation asks the plan once, then does the real call.
#include "platform/sys/file.h"

#include "platform/sys/confine.h"
#include "platform/sys/fault_plan.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vsys {
namespace {

bool writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

// True when the plan fails this call; errno then says what a full disk would.
bool injected(FileOp op, const std::string& path, int error = ENOSPC)
{
    if (!file_fault(op, path)) return false;
    errno = error;
    return true;
}

}  // namespace

File File::open(const std::string& path, const char* mode)
{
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
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return {};
    std::FILE* f = ::fdopen(fd, "wb+");
    if (!f) {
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
    if (!flush()) return false;
    return ::fsync(::fileno(stream_.get())) == 0;
}

bool File::truncate(long size)
{
    if (!stream_ || size < 0) return false;
    __fpurge(stream_.get());
    if (::ftruncate(::fileno(stream_.get()), size) != 0) return false;
    return std::fseek(stream_.get(), size, SEEK_SET) == 0;
}

bool File::close()
{
    if (!stream_) return true;
    bool ok = flush();
    int saved = ok ? 0 : errno;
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
    if (injected(FileOp::rename, to)) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool compress_fault(const std::string& path) { return file_fault(FileOp::compress, path); }

}  // namespace vsys
