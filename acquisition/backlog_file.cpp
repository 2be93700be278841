// The untested wafers' file: written whole through a temporary, read line by line, its bad lines kept aside.
#include "acquisition/backlog_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

namespace {

// The next number of the line at `at`, within [low, high]; false at anything else.
bool read_number(const std::string& line, std::size_t& at, long long low, long long high, long long& out)
{
    // Written as the program writes it: a '-' only before a number other than 0, no leading zero, no '+' or blank.
    std::size_t digits = at;
    // One optional minus sign before the digits.
    if (digits < line.size() && line[digits] == '-') ++digits;
    std::size_t stop = digits;
    while (stop < line.size() && line[stop] >= '0' && line[stop] <= '9') ++stop;
    // Rejects an empty digit run, more than 12 digits, a leading zero such as "07", and "-0".
    // Reading line[digits] is in range here because stop > digits.
    if (stop == digits || stop - digits > 12 || (line[digits] == '0' && (stop - digits > 1 || digits != at)))
        return false;
    const char* begin = line.c_str() + at;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // strtoll must stop exactly where the digits end, so nothing it would accept, such as leading
    // blanks, slips through.
    if (end != line.c_str() + stop || errno != 0 || value < low || value > high) return false;
    // Every number, the ninth included, must be followed by exactly one space, so a line ending on
    // a number is rejected.
    if (*end != ' ') return false;
    out = value;
    at = static_cast<std::size_t>(end - line.c_str()) + 1;
    return true;
}

// The wafer of one whole line (without its end), or why it names none.
std::optional<FinishedWafer> wafer_of_line(const std::string& line, const std::string& directory)
{
    // Reads nine numbers in the order format_backlog writes them, each within its own bounds, and
    // then the recipe as the rest of the line. For example, "12 3 0 8 255 8 -5 10 1 ABC" gives run
    // 12, wafer 3, no precoat, 8 channels, mask 255, 8 saved, rate index -5, rate 10, adc bits 1
    // and recipe "ABC".
    std::size_t at = 0;
    long long v[9];
    const long long lows[9] = {1, 1, 0, 1, 1, 1, -100000, 1, 0};
    const long long highs[9] = {99999999, 999, 1, 32, 0xFFFFFFFFLL, 32, 100000, 100000, 1};
    bool ok = true;
    for (int k = 0; k < 9 && ok; ++k) ok = read_number(line, at, lows[k], highs[k], v[k]);
    const std::string recipe = ok ? line.substr(at) : std::string();
    // The recipe must be 1 to 32 characters with no CR or NUL, and no more channels may be saved
    // than there are.
    if (!ok || recipe.empty() || recipe.size() > 32 || recipe.find('\r') != std::string::npos ||
        recipe.find('\0') != std::string::npos || v[5] > v[3])
        return std::nullopt;
    FinishedWafer w;
    w.directory = directory;
    w.run = static_cast<int>(v[0]);
    w.wafer = static_cast<int>(v[1]);
    w.precoat = v[2] == 1;
    w.channels = static_cast<int>(v[3]);
    w.mask = static_cast<std::uint32_t>(v[4]);
    w.saved = static_cast<int>(v[5]);
    w.rate_index = static_cast<int>(v[6]);
    w.rate = static_cast<int>(v[7]);
    w.adc_bits = static_cast<int>(v[8]);
    w.recipe = recipe;
    w.from_file = true;
    return w;
}

// A line as a message can show it: what is no printable character as '?', at most 60 of them.
std::string shown_line(const std::string& text)
{
    std::string shown;
    // A 70-character line shows as its first 60 characters, each unprintable one as '?', followed
    // by "...".
    for (char c : text.substr(0, 60)) shown += (c >= ' ' && c <= '~') ? c : '?';
    return text.size() > 60 ? shown + "..." : shown;
}

// Temporaries are hidden names beside the target, for example ".UNTESTED.TXT." for UNTESTED.TXT.
std::string temp_prefix(const std::string& path) { return "." + vsys::path_filename(path) + "."; }

// The process that writes a temporary named "<prefix><pid>.<n>"; none for another name (an earlier build's).
std::optional<long> temp_writer(const std::string& suffix)
{
    // "1234.7" gives process 1234. A name without digits on both sides of a single dot, or with a
    // process number longer than 9 digits, gives none.
    const std::size_t dot = suffix.find('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == suffix.size()) return std::nullopt;
    if (suffix.find_first_not_of("0123456789") != dot || suffix.find_first_not_of("0123456789", dot + 1) != std::string::npos)
        return std::nullopt;
    if (dot > 9) return std::nullopt;
    return std::atol(suffix.substr(0, dot).c_str());
}

// Signal 0 only checks whether the process exists. EPERM means it exists but belongs to another
// user.
bool process_running(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::string backlog_file_path(const std::string& directory) { return vsys::path_join(directory, "UNTESTED.TXT"); }

std::string backlog_aside_path(const std::string& directory) { return vsys::path_join(directory, "UNTESTED.BAD"); }

// Returns the whole file, or nullopt with the reason in why when why is given.
std::optional<std::string> read_backlog_file(const std::string& path, std::string* why)
{
    vsys::File f = vsys::File::open(path, "rb");
    if (!f) {
        if (why) *why = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    std::size_t n = 0;
    errno = 0;
    while ((n = f.read(chunk, 1, sizeof chunk)) > 0) text.append(chunk, n);
    // A read that stopped before the end is a failing disk, never the list's last line.
    if (!std::feof(f.get()) || std::ferror(f.get())) {
        // A failed read that left errno at 0 is reported as EIO, so the reason is never "Success".
        if (why) *why = std::strerror(errno != 0 ? errno : EIO);
        return std::nullopt;
    }
    return text;
}

std::string format_backlog(const std::vector<FinishedWafer>& wafers)
{
    std::string text;
    // One line per wafer, each ending in '\n', so parse_backlog reads every line as whole.
    for (const FinishedWafer& w : wafers)
        text += vsys::strprintf("%d %d %d %d %u %d %d %d %d %s\n", w.run, w.wafer, w.precoat ? 1 : 0, w.channels,
                                static_cast<unsigned>(w.mask), w.saved, w.rate_index, w.rate, w.adc_bits,
                                w.recipe.c_str());
    return text;
}

// Line numbers count from 1. Empty text gives empty contents, and an empty line is reported as
// bad.
BacklogContents parse_backlog(const std::string& text, const std::string& directory)
{
    BacklogContents contents;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ++number;
        // A last line without its end is a write cut short: never taken, whatever it reads as.
        if (end == std::string::npos) {
            contents.bad.push_back({number, text.substr(start), "it is cut short"});
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (auto wafer = wafer_of_line(line, directory)) contents.wafers.push_back(std::move(*wafer));
        else contents.bad.push_back({number, line, "it does not name a wafer"});
    }
    return contents;
}

// Writes a new temporary file opened with O_EXCL, syncs and closes it, renames it over path, then
// syncs the directory. Any failure before the rename removes the temporary and leaves path as it
// was.
vsys::Result write_backlog_file(const std::string& path, const std::string& text)
{
    static std::atomic<unsigned> made{0};
    const std::string dir = vsys::path_directory(path);
    std::string temp;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        // The process id and a per-process counter make each name unique. The counter is atomic,
        // so two threads never draw the same number.
        temp = vsys::path_join(dir, temp_prefix(path) + vsys::strprintf("%d.%u", static_cast<int>(::getpid()), made++));
        fd = vsys::open_fd(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666, path);
        // A name taken is what a killed program of this process number left: the next is tried.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0)
        return vsys::Result::failure("cannot create a temporary file for \"" + path + "\": " + std::strerror(errno));
    std::string failed;
    if (!vsys::write_all(fd, text.data(), text.size(), path))
        failed = "cannot write \"" + path + "\": " + std::strerror(errno ? errno : EIO);
    else if (!vsys::sync_data(fd, path))
        failed = "cannot put \"" + path + "\" on the disk: " + std::strerror(errno && errno != ENOSPC ? errno : EIO);
    // A failed close also fails the write, but the message from an earlier failure is kept.
    if (!vsys::close_fd(fd, path) && failed.empty())
        failed = "cannot write \"" + path + "\": " + std::strerror(errno ? errno : EIO);
    if (!failed.empty()) {
        ::unlink(temp.c_str());
        return vsys::Result::failure(failed);
    }
    int error = 0;
    if (!vsys::rename_file(temp, path)) {
        error = errno;
        ::unlink(temp.c_str());
        return vsys::Result::failure("cannot replace \"" + path + "\": " + std::strerror(error ? error : EIO));
    }
    // The new name must outlast a power cut as well as the bytes.
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = dfd >= 0 && vsys::sync_directory_fd(dfd, path);
    error = ok ? 0 : errno;
    if (dfd >= 0) ::close(dfd);
    // The rename has already happened here, so a failure means the new contents may not survive a
    // power cut, not that the old contents remain.
    if (!ok) return vsys::Result::failure("cannot write \"" + path + "\": " + std::strerror(error ? error : EIO));
    return vsys::Result::success();
}

// Removes the temporaries of both the list and the aside file whose names do not parse or whose
// writing process is gone. Those of a running process are left alone, because it may still be
// writing them.
void clear_backlog_temporaries(const std::string& directory)
{
    const std::string prefixes[] = {temp_prefix(backlog_file_path(directory)), temp_prefix(backlog_aside_path(directory))};
    std::vector<std::string> left;
    if (DIR* d = ::opendir(directory.empty() ? "." : directory.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            for (const std::string& prefix : prefixes) {
                // The name must be longer than the prefix, so a file named exactly like the prefix
                // is never removed.
                if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
                const std::optional<long> writer = temp_writer(name.substr(prefix.size()));
                if (!writer || !process_running(*writer)) left.push_back(vsys::path_join(directory, name));
            }
        }
        ::closedir(d);
    }
    // One that cannot be removed now is tried again at the next start.
    for (const std::string& path : left) (void)vsys::unlink_file(path);
}

vsys::Result set_bad_lines_aside(const std::string& directory, const BacklogContents& contents)
{
    // The aside file is written before the list is rewritten, so a failure there returns before
    // any bad line leaves the list.
    if (contents.bad.empty()) return vsys::Result::success();
    const std::string aside = backlog_aside_path(directory);
    std::string kept;
    if (vsys::file_exists(aside)) {
        std::string why;
        const std::optional<std::string> earlier = read_backlog_file(aside, &why);
        if (!earlier) return vsys::Result::failure(vsys::strprintf("%s cannot be read: %s", aside.c_str(), why.c_str()));
        kept = *earlier;
        // Ending the kept text with '\n' lets the split below find an end for every line and joins
        // new lines cleanly.
        if (!kept.empty() && kept.back() != '\n') kept += '\n';
    }
    std::set<std::string> there;
    for (std::size_t at = 0; at < kept.size();) {
        const std::size_t end = kept.find('\n', at);
        there.insert(kept.substr(at, end - at));
        at = end + 1;
    }
    std::string added;
    for (const BadBacklogLine& line : contents.bad)
        if (there.insert(line.text).second) added += line.text + "\n";
    if (!added.empty())
        if (vsys::Result written = write_backlog_file(aside, kept + added); !written) return written;
    const std::string list = backlog_file_path(directory);
    (void)(contents.wafers.empty() ? vsys::delete_file_if_present(list)
                                   : write_backlog_file(list, format_backlog(contents.wafers)));
    return vsys::Result::success();
}

std::string bad_lines_message(const std::string& path, const BacklogContents& contents)
{
    std::string named;
    // At most three bad lines are named. With five, the message names three and adds " and 2
    // more".
    const std::size_t shown = std::min<std::size_t>(contents.bad.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const BadBacklogLine& line = contents.bad[i];
        named += vsys::strprintf("%sline %d \"%s\" (%s)", i == 0 ? "" : ", ", line.number, shown_line(line.text).c_str(),
                                 line.why.c_str());
    }
    if (contents.bad.size() > shown) named += vsys::strprintf(" and %d more", static_cast<int>(contents.bad.size() - shown));
    return vsys::strprintf("The list of wafers real-time testing had still to test (%s) has lines that name no wafer: "
                           "%s. They are kept in %s; the %d wafers of its other lines are tested.",
                           path.c_str(), named.c_str(), vsys::path_filename(backlog_aside_path(vsys::path_directory(path))).c_str(),
                           static_cast<int>(contents.wafers.size()));
}

// Adds only wafers whose run and wafer pair is neither listed nor repeated earlier in this batch.
// The file's own text, including its bad lines, is kept as it stands.
vsys::Result add_to_backlog_file(const std::string& directory, const std::vector<FinishedWafer>& wafers)
{
    const std::string path = backlog_file_path(directory);
    std::string text;
    if (vsys::file_exists(path)) {
        std::string why;
        const std::optional<std::string> read = read_backlog_file(path, &why);
        if (!read) return vsys::Result::failure(vsys::strprintf("%s cannot be read: %s", path.c_str(), why.c_str()));
        text = *read;
    }
    const BacklogContents there = parse_backlog(text, directory);
    std::vector<FinishedWafer> added;
    for (const FinishedWafer& w : wafers) {
        const auto named = [&](const FinishedWafer& f) { return f.run == w.run && f.wafer == w.wafer; };
        if (std::none_of(there.wafers.begin(), there.wafers.end(), named) && std::none_of(added.begin(), added.end(), named))
            added.push_back(w);
    }
    if (added.empty()) return vsys::Result::success();
    // Before a last line cut short, which stays the last one: the new lines never complete it.
    const std::size_t whole = text.empty() || text.back() == '\n' ? text.size() : text.rfind('\n') + 1;
    return write_backlog_file(path, text.substr(0, whole) + format_backlog(added) + text.substr(whole));
}
