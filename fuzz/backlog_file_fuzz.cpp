// Fuzz target: the list of untested wafers as a kill, a full disk or a hand may leave it, read as the program reads it.
#include <cstdlib>
#include <string>

#include "acquisition/backlog_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The whole buffer as the file beside the tables.
    static const std::string dir = vfuzz::scratch();
    const std::string path = vfuzz::write_file("UNTESTED.TXT", data, size);
    if (path != backlog_file_path(dir)) std::abort();
    std::string why;
    const auto text = read_backlog_file(path, &why);
    if (!text || *text != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    const BacklogContents contents = parse_backlog(*text, dir);
    // Line by line: each is a bad one (named by its number, its text as it is) or a wafer that writes back to it.
    std::size_t start = 0, wafer = 0, bad = 0;
    for (int number = 1; start < text->size(); ++number) {
        const std::size_t end = text->find('\n', start);
        const std::string line = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text->size() : end + 1;
        if (bad < contents.bad.size() && contents.bad[bad].number == number) {
            if (contents.bad[bad].text != line || contents.bad[bad].why.empty()) std::abort();
            ++bad;
            continue;
        }
        if (end == std::string::npos || wafer >= contents.wafers.size()) std::abort();
        const FinishedWafer& w = contents.wafers[wafer++];
        if (format_backlog({w}) != line + "\n") std::abort();
        if (w.directory != dir || !w.from_file || w.saved > w.channels || w.recipe.empty()) std::abort();
    }
    if (wafer != contents.wafers.size() || bad != contents.bad.size()) std::abort();
    return 0;
}
