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
    const auto wafers = parse_backlog(*text, dir, &why);
    if (!wafers) {
        if (why.empty()) std::abort();
        return 0;
    }
    // A list taken is what the program would have written: no wafer is made up from other bytes.
    if (format_backlog(*wafers) != *text) std::abort();
    for (const FinishedWafer& w : *wafers)
        if (w.directory != dir || !w.from_file || w.saved > w.channels || w.recipe.empty()) std::abort();
    return 0;
}
