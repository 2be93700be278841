// Rollback journals: written and synced before a statement changes its table, replayed after a crash.
#include "platform/sql/table_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstring>

#include "platform/sys/file.h"
#include "platform/sys/files.h"

namespace vsql {
namespace {

constexpr char kMagic[8] = {'V', 'T', 'R', 'J', 'N', 'L', '1', '\n'};

std::uint64_t fnv1a(const char* data, std::size_t n)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

void put_u64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool get_u64(const std::string& in, std::size_t& at, std::uint64_t& v)
{
    if (in.size() - at < 8 || at > in.size()) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    at += 8;
    return true;
}

// Every byte to the file at `at`, each call asking the fault plan first.
bool write_all_at(int fd, const std::string& path, std::uint64_t at, const char* data, std::size_t n)
{
    return vsys::seek_fd(fd, at, path) && vsys::write_all(fd, data, n, path);
}

bool sync_file(int fd, const std::string& path)
{
    return vsys::sync_data(fd, path);
}

}  // namespace

std::string journal_path(const std::string& table_path)
{
    const std::size_t dot = table_path.rfind('.');
    const std::size_t slash = table_path.rfind('/');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_ext ? table_path.substr(0, dot) : table_path;
    const bool lower = has_ext && dot + 1 < table_path.size() && std::islower(static_cast<unsigned char>(table_path[dot + 1]));
    return stem + (lower ? ".dbj" : ".DBJ");
}

bool journal_exists(const std::string& table_path)
{
    struct stat st {};
    return ::lstat(journal_path(table_path).c_str(), &st) == 0;
}

bool write_journal(const std::string& table_path, const Journal& journal, std::string& error)
{
    const std::string path = journal_path(table_path);
    std::string bytes(kMagic, sizeof kMagic);
    put_u64(bytes, journal.size);
    put_u64(bytes, journal.pieces.size());
    for (const auto& [at, piece] : journal.pieces) {
        put_u64(bytes, at);
        put_u64(bytes, piece.size());
        bytes += piece;
    }
    put_u64(bytes, fnv1a(bytes.data(), bytes.size()));
    // Written beside and renamed over: a journal being replaced by a longer one stays whole meanwhile.
    const std::string temp = path + "~";
    const int fd = vsys::open_fd(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666, path);
    bool ok = fd >= 0 && write_all_at(fd, path, 0, bytes.data(), bytes.size()) && sync_file(fd, path);
    if (fd >= 0 && !vsys::close_fd(fd, path)) ok = false;
    ok = ok && vsys::rename_file(temp, path);
    if (!ok) (void)vsys::unlink_file(temp);
    // The journal's name must survive a power loss as well as its bytes.
    if (ok) {
        const std::string dir = vsys::path_directory(table_path);
        const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dfd >= 0 && vsys::sync_directory_fd(dfd, path);
        if (dfd >= 0) ::close(dfd);
    }
    if (!ok) error = "The journal " + path + " cannot be written";
    return ok;
}

JournalRead read_journal(const std::string& table_path, Journal& out)
{
    out = Journal{};
    std::string bytes;
    {
        const int fd = ::open(journal_path(table_path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return errno == ENOENT ? JournalRead::none : JournalRead::unreadable;
        char buf[65536];
        bool failed = false;
        for (;;) {
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            failed = r < 0;
            if (r <= 0) break;
            bytes.append(buf, static_cast<std::size_t>(r));
        }
        ::close(fd);
        if (failed) return JournalRead::unreadable;
    }
    if (bytes.size() < sizeof kMagic + 24 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return JournalRead::torn;
    std::size_t end = bytes.size() - 8, at = end;
    std::uint64_t sum = 0;
    if (!get_u64(bytes, at, sum) || sum != fnv1a(bytes.data(), end)) return JournalRead::torn;
    bytes.resize(end);
    at = sizeof kMagic;
    std::uint64_t count = 0;
    if (!get_u64(bytes, at, out.size) || !get_u64(bytes, at, count)) return JournalRead::torn;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t offset = 0, n = 0;
        if (!get_u64(bytes, at, offset) || !get_u64(bytes, at, n) || n > bytes.size() - at) return JournalRead::torn;
        out.pieces.emplace_back(offset, bytes.substr(at, static_cast<std::size_t>(n)));
        at += static_cast<std::size_t>(n);
    }
    return at == bytes.size() ? JournalRead::whole : JournalRead::torn;
}

bool apply_journal(int fd, const std::string& table_path, const Journal& journal, std::string& error)
{
    // Cutting the file back and rewriting bytes in place needs no new space on a full disk.
    bool ok = fd >= 0 && vsys::truncate_fd(fd, journal.size, table_path);
    for (const auto& [at, piece] : journal.pieces)
        ok = ok && write_all_at(fd, table_path, at, piece.data(), piece.size());
    ok = ok && sync_file(fd, table_path);
    if (!ok) error = "The table file " + table_path + " could not be put back as it was before the statement";
    return ok;
}

bool drop_journal(const std::string& table_path)
{
    const std::string path = journal_path(table_path);
    // What a journal write cut short left beside it, if anything.
    if (::access((path + "~").c_str(), F_OK) == 0) (void)vsys::unlink_file(path + "~");
    const bool gone = vsys::unlink_file(path) || errno == ENOENT;
    // A journal that cannot go is made one that is never replayed.
    if (!gone) return vsys::empty_file(path);
    // Its removal is put on disk too, as far as the folder allows: a journal back after a power loss would take a
    // kept statement back. The statement stands either way: the journal is gone from the folder now.
    const std::string dir = vsys::path_directory(table_path);
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)vsys::sync_directory_fd(dfd, path);
        ::close(dfd);
    }
    return gone;
}

}  // namespace vsql
