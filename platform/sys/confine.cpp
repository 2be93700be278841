// Confining typed paths to the allowed roots, and opening them by directory handles without following links.
#include "platform/sys/confine.h"

#include "platform/sys/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace vsys {

namespace {

std::mutex& reader_mutex()
{
    // Function-local statics are built on first use. One mutex guards both readers.
    static std::mutex m;
    return m;
}

std::function<std::string()>& archive_reader()
{
    static std::function<std::string()> reader;
    return reader;
}

std::function<std::string()>& working_dir_reader()
{
    static std::function<std::string()> reader;
    return reader;
}

// What a reader says now, or "" without one.
std::string ask(std::function<std::string()>& (*which)())
{
    std::function<std::string()> reader;
    {
        std::lock_guard lock(reader_mutex());
        reader = which();
    }
    // The reader is copied under the lock and called outside it. A reader that itself calls a
    // setter does not deadlock, and replacing it meanwhile does not destroy the copy being run.
    return reader ? reader() : std::string();
}


// The resolved root that holds `path` (itself resolved), if any.
std::optional<fs::path> root_of(const fs::path& path, Access access)
{
    std::error_code ec;
    for (const auto& root : allowed_roots(access)) {
        // A root that cannot be resolved, for example one that does not exist, is skipped. The
        // first root holding the path wins, in the order of allowed_roots.
        fs::path r = fs::canonical(root, ec);
        if (!ec && path_within(path, r)) return r;
    }
    return std::nullopt;
}

// Closes its descriptor when it goes out of scope, unless release() has handed it over.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

std::optional<int> open_flags(const char* mode)
{
    // Only the first letter and the presence of '+' matter, as in fopen: "rb" gives O_RDONLY, "r+"
    // gives O_RDWR and "w" gives O_WRONLY|O_CREAT|O_TRUNC. An empty, null or other mode gives
    // nullopt.
    if (!mode || !*mode) return std::nullopt;
    bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return std::nullopt;
    }
}

}  // namespace

void set_archive_reader(std::function<std::string()> reader)
{
    std::lock_guard lock(reader_mutex());
    archive_reader() = std::move(reader);
}

void set_working_dir_reader(std::function<std::string()> reader)
{
    std::lock_guard lock(reader_mutex());
    working_dir_reader() = std::move(reader);
}

std::vector<std::string> allowed_roots(Access access)
{
    std::error_code ec;
    // The current directory is always the first root. The working and archive directories are
    // added only when absolute, and an archive of "NA" is ignored.
    std::vector<std::string> roots{fs::current_path(ec).string()};
    std::string working = ask(working_dir_reader);
    if (!working.empty() && fs::path(working).is_absolute()) roots.push_back(working);
    // The program directory is read (documents, the help file) but written only as the working directory.
    if (access == Access::read) roots.push_back(project_dir());
    std::string archive = ask(archive_reader);
    if (!archive.empty() && archive != "NA" && fs::path(archive).is_absolute()) roots.push_back(archive);
    return roots;
}

std::optional<ConfinedPath> confined_path(const std::string& path, Access access)
{
    // An embedded NUL would cut the path short in the C calls below.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    // weakly_canonical resolves links in the part that exists and normalises the rest, so no ".."
    // is left when the root is checked.
    fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return std::nullopt;
    auto root = root_of(full, access);
    // Writing is refused for any path the installation owns, even inside an allowed root.
    if (!root || (access == Access::write && belongs_to_installation(full))) return std::nullopt;
    return ConfinedPath{full.string(), std::move(*root)};
}

namespace {

// Walks `inside` (relative, resolved) down from `root` without following links;
// the last component is left out when `stop_before_last`; missing directories are made when `create`.
// A directory descriptor or -1.
int walk(const fs::path& root, const fs::path& inside, bool stop_before_last, fs::path* last, bool create = false)
{
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return -1;
    // For root "/w" and "a/b/f.txt" with stop_before_last, it opens /w, then a, then b, and
    // returns b's descriptor with *last set to "f.txt".
    for (auto it = inside.begin(); it != inside.end(); ++it) {
        // When the path is the root itself, inside is "." and *last is never set, which
        // open_confined reports as EISDIR.
        if (it->empty() || *it == ".") continue;
        if (*it == "..") {
            errno = EACCES;
            return -1;
        }
        if (stop_before_last && std::next(it) == inside.end()) {
            *last = *it;
            break;
        }
        // With create, a folder that already exists (EEXIST) is simply entered.
        if (create && ::mkdirat(dir.fd, it->c_str(), 0777) != 0 && errno != EEXIST) return -1;
        Fd sub(::openat(dir.fd, it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.fd < 0) return -1;
        // After the swap, sub's destructor closes the parent, so only the deepest folder stays
        // open.
        std::swap(dir.fd, sub.fd);
    }
    return dir.release();
}

}  // namespace

FilePtr open_confined(const std::string& path, const char* mode)
{
    auto flags = open_flags(mode);
    // Only a plain 'r' mode counts as reading; every other mode must pass the stricter write
    // roots.
    const Access access = flags && (*flags & O_ACCMODE) == O_RDONLY ? Access::read : Access::write;
    auto confined = confined_path(path, access);
    if (!flags || !confined) {
        errno = EACCES;
        return nullptr;
    }
    const fs::path file(confined->path);
    fs::path name;
    Fd dir(walk(confined->root, file.lexically_relative(confined->root), true, &name));
    if (dir.fd < 0) return nullptr;
    if (name.empty() || name == "..") {
        errno = EISDIR;
        return nullptr;
    }
    // Emptied only once it is known not to be another name of an installation file.
    Fd fd(::openat(dir.fd, name.c_str(), (*flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.fd < 0) return nullptr;
    if (access == Access::write) {
        struct stat st {};
        if (::fstat(fd.fd, &st) != 0) return nullptr;
        // A regular file with more than one link may be a hard link to an installation file; it is
        // matched by device and inode.
        if (S_ISREG(st.st_mode) && st.st_nlink > 1 && installation_file_id(st.st_dev, st.st_ino)) {
            errno = EACCES;
            return nullptr;
        }
    }
    if ((*flags & O_TRUNC) && ::ftruncate(fd.fd, 0) != 0) return nullptr;
    FilePtr f(::fdopen(fd.fd, mode));
    // On success the FILE owns the descriptor; if fdopen fails, fd closes it.
    if (f) fd.release();
    return f;
}

int open_confined_directory(const std::string& dir, Access access)
{
    auto confined = confined_path(dir, access);
    if (!confined) {
        errno = EACCES;
        return -1;
    }
    // It walks the whole path and returns the descriptor of the last folder, or -1 with errno set.
    return walk(confined->root, fs::path(confined->path).lexically_relative(confined->root), false, nullptr);
}

int make_confined_directory(const std::string& dir)
{
    auto confined = confined_path(dir, Access::write);
    if (!confined) {
        errno = EACCES;
        return -1;
    }
    return walk(confined->root, fs::path(confined->path).lexically_relative(confined->root), false, nullptr, true);
}

bool path_within(const fs::path& file, const fs::path& root)
{
    auto f = file.begin();
    // Components are compared one by one, so "/w/ab" is not within "/w/a". The check is lexical,
    // so both paths must already be resolved.
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty()) continue;  // a trailing separator
        if (f == file.end() || *f != *r) return false;
    }
    return true;
}

}  // namespace vsys
