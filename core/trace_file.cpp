// The stored trace files: names, the header line and the block layout, for every part that records or reads traces.
#include "core/trace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

// The trailer parameter of write_trace_block is five 32-bit values, and `sizeof trailer` is what
// gets written, so this ties that array to the 20-byte trailer every reader skips after a block.
static_assert(sizeof(std::int32_t[5]) == kBlockTrailerBytes);

std::string wafer_trace_path(const std::string& directory, int run, int wafer)
{
    // %.8d and %.3d pad with zeros: run 42, wafer 7 gives "<dir>/SC_DATA/00000042.007". The folder
    // name is joined as written here, unlike run_trace_files, which finds it in any case.
    return vsys::strprintf("%s/SC_DATA/%.8d.%.3d", directory.c_str(), run, wafer);
}

std::string wafer_trace_base(const std::string& directory, int run)
{
    return vsys::strprintf("%s/SC_DATA/%.8d.", directory.c_str(), run);
}

std::string por_trace_path(const std::string& directory, int process)
{
    // Process files sit in the directory itself, not under SC_DATA: process 5 gives
    // "<dir>/00000005.POR".
    return vsys::path_join(directory, vsys::strprintf("%.8d.POR", process));
}

std::string interval_path(const std::string& directory, int process)
{
    return vsys::path_join(directory, vsys::strprintf("%.8d.INT", process));
}

namespace {

// The next blank-separated word of `line` from `pos` (a NUL ends the line, as it ends a C string).
bool next_word(std::string_view line, std::size_t& pos, std::string& out)
{
    // The cast keeps bytes above 0x7f from reaching isspace as negative values, which the C
    // library does not accept.
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (pos < line.size() && line[pos] != '\0' && blank(line[pos])) ++pos;
    // Only blanks or a NUL remain: false, with `out` left as it was.
    if (pos >= line.size() || line[pos] == '\0') return false;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != '\0' && !blank(line[pos])) ++pos;
    out.assign(line.substr(start, pos - start));
    return true;
}

}  // namespace

TraceHeader parse_trace_header(std::string_view bytes)
{
    TraceHeader h;
    // If no newline lies within the limit, `end` stays at the limit, and the first block is taken
    // to begin there.
    const std::size_t limit = bytes.size() < kTraceHeaderLimit ? bytes.size() : kTraceHeaderLimit;
    h.end = limit;
    for (std::size_t i = 0; i < limit; ++i)
        if (bytes[i] == '\n') {
            h.end = i + 1;
            break;
        }
    const std::string_view line = bytes.substr(0, h.end);
    std::size_t pos = 0;
    // No word gives -1. One word gives 1, and two or more give 2, because words after the date are
    // not counted.
    h.fields = -1;
    if (!next_word(line, pos, h.time)) return h;
    h.fields = next_word(line, pos, h.date) ? 2 : 1;
    // "12.30.45" is dotted because its third byte is '.'. A time of two bytes or fewer never is.
    h.dotted = h.time.size() > 2 && h.time[2] == '.';
    return h;
}

std::optional<TraceHeader> read_trace_header(std::FILE* file)
{
    if (file == nullptr) return std::nullopt;
    // The extra byte is for fgets's NUL, so at most kTraceHeaderLimit bytes of the file are read.
    char line[kTraceHeaderLimit + 1];
    const long before = std::ftell(file);
    if (std::fgets(line, sizeof line, file) == nullptr) return std::nullopt;
    // What was read, counted by the file position: a NUL inside the line does not shorten it.
    const long after = std::ftell(file);
    std::size_t length = std::strlen(line);
    // If ftell fails or the span looks wrong, the length falls back to strlen, which stops at the
    // first NUL.
    if (before >= 0 && after > before && static_cast<std::size_t>(after - before) <= kTraceHeaderLimit)
        length = static_cast<std::size_t>(after - before);
    return parse_trace_header(std::string_view(line, length));
}

std::string colon_time(std::string time)
{
    // Bytes 2 and 5 are replaced whatever they hold, so "12.30" becomes "12:30" and a shorter time
    // is left unchanged.
    if (time.size() > 2) time[2] = ':';
    if (time.size() > 5) time[5] = ':';
    return time;
}

namespace {

bool is_digits(const std::string& text, std::size_t from, std::size_t count)
{
    // All `count` bytes from `from` must be ASCII digits. Running past the end of the text fails
    // the check.
    for (std::size_t i = from; i < from + count; ++i)
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

vsys::File create_trace_file(const std::string& path, std::string& error)
{
    vsys::File file = vsys::File::create_new(path);
    if (!file) {
        // errno is read right after the failed create, before any other call can change it.
        error = errno == EEXIST ? "the file exists already" : std::strerror(errno);
        return file;
    }
    // Held until the file is closed. A file system without locks records all the same: deleting runs is then
    // not kept from this one, as before.
    (void)::flock(::fileno(file.get()), LOCK_EX | LOCK_NB);
    return file;
}

int highest_trace_run(const std::string& directory)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    int highest = 0;
    // The error_code form means a missing or unreadable SC_DATA ends the loop with 0 instead of
    // throwing.
    for (fs::directory_iterator it(fs::path(directory) / "SC_DATA", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only twelve-byte names of the form digits-dot-digits count: "00000042.007" gives 42,
        // while "00000042.POR" is skipped.
        if (name.size() != 12 || name[8] != '.' || !is_digits(name, 0, 8) || !is_digits(name, 9, 3)) continue;
        const int run = std::atoi(name.substr(0, 8).c_str());
        if (run > highest) highest = run;
    }
    return highest;
}

bool write_trace_header(vsys::File& file, const char* time, const char* date)
{
    if (!file) return false;
    return file.write(vsys::strprintf("%s %s\n", time, date)) && file.flush();
}

bool write_trace_block(vsys::File& file, const std::int16_t* raw, int values, const std::int32_t (&trailer)[5])
{
    if (!file || values < 0) return false;
    // The block's start offset is kept so that a failed write can be cut back to it.
    const long start = std::ftell(file.get());
    const std::size_t n = static_cast<std::size_t>(values) * sizeof(std::int16_t);
    if (file.write(raw, n) && file.write(trailer, sizeof trailer) && file.flush()) return true;
    // Drop what is still buffered and cut the file back to the last whole block.
    const int saved = errno;
    // If ftell failed (-1), the file is left as written. errno is saved and restored so the caller
    // sees the write's error, not the truncate's.
    if (start >= 0) (void)file.truncate(start);
    errno = saved;
    return false;
}

bool rewind_trace_file(vsys::File& file) { return file && file.seek(0); }

TraceLocks::~TraceLocks()
{
    for (int fd : fds_) ::close(fd);
}

bool TraceLocks::lock(const std::string& path)
{
    // Read-only access is enough for flock, and O_NOFOLLOW keeps a symbolic link from being
    // followed. Any failure to open counts as nothing to lock.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return true;
    fds_.push_back(fd);  // closed with the others from here on
    // Only EWOULDBLOCK, a lock held through another open file, refuses. On any other flock error
    // the descriptor is kept and counts as held.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        // The descriptor is closed here, so it must leave the list, or the destructor would close
        // it a second time.
        fds_.pop_back();
        return false;
    }
    return true;
}

std::vector<std::string> run_trace_files(const std::string& directory, int run)
{
    namespace fs = std::filesystem;
    // For run 42 the stem is "00000042.". Any longer name with that start matches, not only
    // three-digit wafers.
    const std::string stem = vsys::strprintf("%.8d.", run);
    std::error_code ec;
    auto sc_data = vsys::find_file_nocase(directory, "SC_DATA");
    std::vector<std::string> files;
    if (!sc_data) return files;
    for (fs::directory_iterator it(*sc_data, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0) files.push_back(it->path().string());
    }
    return files;
}

bool hold_run_traces(const std::string& directory, int run, TraceLocks& locks)
{
    // This stops at the first held trace. Locks already taken stay in `locks` until the caller
    // destroys it.
    for (const auto& path : run_trace_files(directory, run))
        if (!locks.lock(path)) return false;
    return true;
}
