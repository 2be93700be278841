// Coarse file times and the change count kept beside a table where they are.
#include "platform/sql/table_version.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>

#include "platform/sys/file.h"

namespace vsql {
namespace {

// Set only by set_whole_second_times; while on, coarsen_times truncates signatures to whole
// seconds, so a test can act as a file system that keeps no finer times.
std::atomic<bool> g_whole_seconds{false};
constexpr std::int64_t kSecond = 1000000000;

}  // namespace

// Any time falling exactly on a second counts as coarse: an mtime_ns of 5000000000 gives true, and
// 5000000001 gives false.
bool coarse_times(const FileSignature& signature) { return signature.mtime_ns % kSecond == 0; }

std::int64_t file_clock_ns()
{
    // File times are the file system's wall clock, not the program's (which tests may simulate).
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool times_may_hide_change(const FileSignature& signature, std::int64_t seen_ns)
{
    if (!coarse_times(signature)) return false;
    // FAT keeps two seconds and a share's clock may be a little off: a margin either way.
    const std::int64_t age = seen_ns - signature.mtime_ns;
    // Both bounds are exclusive. Seen 3 s after the modification, age is 3e9, which gives true.
    // Seen 2 s before it (clock skew), age is -2e9, which gives true. At 5 s or later either way
    // it gives false.
    return age < 5 * kSecond && age > -5 * kSecond;
}

std::string change_count_path(const std::string& table_path)
{
    const std::size_t dot = table_path.rfind('.');
    const std::size_t slash = table_path.rfind('/');
    // A dot counts as an extension only after the last slash: for "a/b.c/runs" there is none, and
    // the result is "a/b.c/runs.DBV".
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_ext ? table_path.substr(0, dot) : table_path;
    // The case of the extension's first letter picks the case of the new one. "runs.dbf" gives
    // "runs.dbv". "RUNS.DBF" and "RUNS." (nothing after the dot) give "RUNS.DBV".
    const bool lower = has_ext && dot + 1 < table_path.size() && std::islower(static_cast<unsigned char>(table_path[dot + 1]));
    return stem + (lower ? ".dbv" : ".DBV");
}

std::uint64_t read_change_count(const std::string& table_path)
{
    const int fd = ::open(change_count_path(table_path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A missing count file, or a symbolic link refused by O_NOFOLLOW, reads as 0.
    if (fd < 0) return 0;
    unsigned char bytes[8] = {};
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    std::uint64_t count = 0;
    // Little-endian. Any read other than exactly 8 bytes, including an error (-1), leaves the
    // count 0.
    for (int i = 0; n == 8 && i < 8; ++i) count |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return count;
}

bool write_change_count(const std::string& table_path, std::uint64_t count)
{
    const std::string path = change_count_path(table_path);
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>((count >> (8 * i)) & 0xFF);
    // There is no O_TRUNC, but every write covers bytes 0 to 7, which is all read_change_count
    // looks at.
    const int fd = vsys::open_fd(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666, path);
    if (fd < 0) return false;
    const bool ok = vsys::write_at(fd, bytes, sizeof bytes, 0, path) == 8;
    // The descriptor is closed even after a failed write, and an error that shows only at close
    // also makes the result false.
    return vsys::close_fd(fd, path) && ok;
}

void set_whole_second_times(bool on) { g_whole_seconds = on; }

void coarsen_times(FileSignature& signature)
{
    if (!g_whole_seconds) return;
    // Subtracting the remainder drops the fraction of a second: 5700000000 becomes 5000000000.
    signature.mtime_ns -= signature.mtime_ns % kSecond;
    signature.ctime_ns -= signature.ctime_ns % kSecond;
}

}  // namespace vsql
