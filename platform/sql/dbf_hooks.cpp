// The file functions shapelib is given for table files: exact paths, reads and writes at our own position, injected faults.
#include "platform/sql/dbf_hooks.h"

#include "platform/sql/dbf_shapelib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/sys/dir_handle.h"
#include "platform/sys/file.h"

namespace vsql {

thread_local bool t_io_failed = false;
thread_local bool t_without_unnamed_files = false;

namespace {

// shapelib derives the names of companion files from the path it is given and
// only knows the extensions ".dbf" and ".DBF"; the hooks below open exactly
// the file we found (whatever the case of its name), refuse the code-page
// companion and note any failed write, seek or flush, which shapelib itself
// does not report.
thread_local const char* t_open_path = nullptr;
// A table file this thread holds open already (a table just made): the next open of a .dbf takes it
// instead of opening the path again.
thread_local int t_open_fd = -1;
// What that file is known to hold from its start, written just now: read from here while it is opened.
thread_local std::string_view t_open_known;

// A file that failed once fails for good, until it is opened again. shapelib
// carries on after a failed call, and the header would then be rewritten from
// what a failed read left. Nothing more reaches such a file; the table is read
// again from disk.
struct IoFaults {
    std::mutex mutex;
    std::set<const void*> failed;
};
IoFaults& io_faults()
{
    static IoFaults f;
    return f;
}

void mark_failed(const void* f)
{
    t_io_failed = true;
    IoFaults& faults = io_faults();
    std::lock_guard lock(faults.mutex);
    faults.failed.insert(f);
}

bool ends_with_nocase(const char* text, const char* suffix)
{
    std::size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && strcasecmp(text + n - m, suffix) == 0;
}

// True when the file failed before: no call reaches it any more.
bool has_failed(const HookFile* f)
{
    IoFaults& faults = io_faults();
    std::lock_guard lock(faults.mutex);
    return faults.failed.count(f) != 0;
}


}  // namespace

HookFile* file_of(SAFile f) { return reinterpret_cast<HookFile*>(f); }

SAFile adopt_hook_file(int fd, const std::string& path)
{
    auto* file = new HookFile;
    file->fd = fd;
    file->path = path;
    return reinterpret_cast<SAFile>(file);
}

SAFile hook_open(const char* filename, const char* access)
{
    if (ends_with_nocase(filename, ".cpg")) return nullptr;
    const char* target = (t_open_path && ends_with_nocase(filename, ".dbf")) ? t_open_path : filename;
    const bool update = std::strchr(access, '+') != nullptr;
    int flags = O_CLOEXEC;
    switch (access[0]) {
    case 'r': flags |= update ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return nullptr;
    }
    // In a directory held by handle a table file that is a link is refused: it could lead out of it.
    if (vsys::is_handle_path(target)) flags |= O_NOFOLLOW;
    int fd = -1;
    std::string_view known;
    if (t_open_fd >= 0 && ends_with_nocase(filename, ".dbf")) {
        fd = t_open_fd;
        t_open_fd = -1;
        known = t_open_known;
    } else {
        fd = vsys::open_fd(target, flags, 0666, target);
    }
    if (fd < 0) return nullptr;
    auto* file = new HookFile;
    file->fd = fd;
    file->path = target;
    file->known = known;
    return reinterpret_cast<SAFile>(file);
}
SAOffset hook_read(void* p, SAOffset size, SAOffset n, SAFile f)
{
    HookFile* file = file_of(f);
    if (has_failed(file)) {
        mark_failed(file);
        return 0;
    }
    if (size == 0 || n == 0) return 0;
    const std::size_t want = static_cast<std::size_t>(size * n);
    const long got = vsys::read_at(file->fd, p, want, static_cast<std::uint64_t>(file->position), file->path, file->known);
    if (got < 0) {
        mark_failed(file);
        return 0;
    }
    file->position += got;
    return static_cast<SAOffset>(got) / size;
}
SAOffset hook_write(void* p, SAOffset size, SAOffset n, SAFile f)
{
    HookFile* file = file_of(f);
    if (has_failed(file)) {
        mark_failed(file);
        return 0;
    }
    if (size == 0 || n == 0) return 0;
    const std::size_t want = static_cast<std::size_t>(size * n);
    const long done = vsys::write_at(file->fd, p, want, static_cast<std::uint64_t>(file->position), file->path);
    if (done < 0) {
        mark_failed(file);
        return 0;
    }
    file->position += done;
    if (static_cast<std::size_t>(done) != want) mark_failed(file);
    return static_cast<SAOffset>(done) / size;
}
SAOffset hook_seek(SAFile f, SAOffset offset, int whence)
{
    HookFile* file = file_of(f);
    if (has_failed(file) || !vsys::seek_at(file->path)) {
        mark_failed(file);
        return -1;
    }
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        struct stat st {};
        if (::fstat(file->fd, &st) != 0) {
            mark_failed(file);
            return -1;
        }
        base = static_cast<std::int64_t>(st.st_size);
    } else if (whence != SEEK_SET) {
        mark_failed(file);
        return -1;
    }
    const std::int64_t to = base + static_cast<std::int64_t>(offset);
    if (to < 0) {
        mark_failed(file);
        return -1;
    }
    file->position = to;
    return 0;
}
SAOffset hook_tell(SAFile f) { return static_cast<SAOffset>(file_of(f)->position); }
int hook_flush(SAFile f)
{
    // Nothing is held back: every write reached the file when it was made.
    HookFile* file = file_of(f);
    if (has_failed(file) || !vsys::flush_at(file->path)) {
        mark_failed(file);
        return EOF;
    }
    return 0;
}
int hook_close(SAFile f)
{
    HookFile* file = file_of(f);
    {
        IoFaults& faults = io_faults();
        std::lock_guard lock(faults.mutex);
        if (faults.failed.erase(file)) t_io_failed = true;
    }
    const int rc = vsys::close_fd(file->fd, file->path) ? 0 : -1;
    delete file;
    if (rc != 0) t_io_failed = true;
    return rc;
}
// Forgets the file without closing it: its descriptor goes to the caller.
int hook_release(SAFile f)
{
    HookFile* file = file_of(f);
    {
        IoFaults& faults = io_faults();
        std::lock_guard lock(faults.mutex);
        if (faults.failed.erase(file)) t_io_failed = true;
    }
    const int fd = file->fd;
    delete file;
    return fd;
}
namespace {

int hook_remove(const char* filename) { return std::remove(filename); }
void hook_error(const char*) { t_io_failed = true; }
double hook_atof(const char* text) { return std::atof(text); }

SAHooks make_hooks()
{
    SAHooks h{};
    h.FOpen = hook_open;
    h.FRead = hook_read;
    h.FWrite = hook_write;
    h.FSeek = hook_seek;
    h.FTell = hook_tell;
    h.FFlush = hook_flush;
    h.FClose = hook_close;
    h.Remove = hook_remove;
    h.Error = hook_error;
    h.Atof = hook_atof;
    return h;
}

}  // namespace

DBFHandle open_dbf(const std::string& path, bool& writable, int fd, std::string_view known)
{
    SAHooks hooks = make_hooks();
    t_open_path = path.c_str();
    t_open_fd = fd;
    t_open_known = known;
    t_io_failed = false;
    DBFHandle h = DBFOpenLL(path.c_str(), "rb+", &hooks);
    writable = h != nullptr;
    // Only while it is opened: the bytes are the caller's, and the file changes from now on.
    t_open_known = {};
    if (h) file_of(dbf_file(h))->known = {};
    // A file given open that shapelib did not take is closed here; one it took, it closes itself.
    if (t_open_fd >= 0) ::close(t_open_fd);
    t_open_fd = -1;
    // Only a file that cannot be opened for writing is taken read-only: one whose header could not be
    // read is not opened at all, or the table would stay read-only after the disk recovered.
    if (!h && !t_io_failed && fd < 0) h = DBFOpenLL(path.c_str(), "rb", &hooks);
    t_open_path = nullptr;
    return h;
}

}  // namespace vsql
