// The untested wafers' file: written whole through a temporary, read strictly.
#include "acquisition/backlog_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

namespace {

// The next number of the line at `at`, within [low, high]; false at anything else.
bool read_number(const std::string& line, std::size_t& at, long long low, long long high, long long& out)
{
    // Written as the program writes it: a '-' only before a number other than 0, no leading zero, no '+' or blank.
    std::size_t digits = at;
    if (digits < line.size() && line[digits] == '-') ++digits;
    std::size_t stop = digits;
    while (stop < line.size() && line[stop] >= '0' && line[stop] <= '9') ++stop;
    if (stop == digits || stop - digits > 12 || (line[digits] == '0' && (stop - digits > 1 || digits != at)))
        return false;
    const char* begin = line.c_str() + at;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end != line.c_str() + stop || errno != 0 || value < low || value > high) return false;
    if (*end != ' ') return false;
    out = value;
    at = static_cast<std::size_t>(end - line.c_str()) + 1;
    return true;
}

}  // namespace

std::string backlog_file_path(const std::string& directory) { return vsys::path_join(directory, "UNTESTED.TXT"); }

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
        if (why) *why = std::strerror(errno != 0 ? errno : EIO);
        return std::nullopt;
    }
    return text;
}

std::string format_backlog(const std::vector<FinishedWafer>& wafers)
{
    std::string text;
    for (const FinishedWafer& w : wafers)
        text += vsys::strprintf("%d %d %d %d %u %d %d %d %d %s\n", w.run, w.wafer, w.precoat ? 1 : 0, w.channels,
                                static_cast<unsigned>(w.mask), w.saved, w.rate_index, w.rate, w.adc_bits,
                                w.recipe.c_str());
    return text;
}

std::optional<std::vector<FinishedWafer>> parse_backlog(const std::string& text, const std::string& directory,
                                                        std::string* why)
{
    std::vector<FinishedWafer> wafers;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ++number;
        // A last line without its end is a write cut short: never taken.
        if (end == std::string::npos) {
            if (why) *why = vsys::strprintf("line %d is cut short", number);
            return std::nullopt;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::size_t at = 0;
        long long v[9];
        const long long lows[9] = {1, 1, 0, 1, 1, 1, -100000, 1, 0};
        const long long highs[9] = {99999999, 999, 1, 32, 0xFFFFFFFFLL, 32, 100000, 100000, 1};
        bool ok = true;
        for (int k = 0; k < 9 && ok; ++k) ok = read_number(line, at, lows[k], highs[k], v[k]);
        const std::string recipe = ok ? line.substr(at) : std::string();
        if (!ok || recipe.empty() || recipe.size() > 32 || recipe.find('\r') != std::string::npos ||
            recipe.find('\0') != std::string::npos || v[5] > v[3]) {
            if (why) *why = vsys::strprintf("line %d does not name a wafer", number);
            return std::nullopt;
        }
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
        wafers.push_back(std::move(w));
    }
    return wafers;
}
